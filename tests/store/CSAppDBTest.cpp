// appset.db: accounts that signed in, the configuration shared with the
// updater, the weather city, and the cross-process lock around the file.
#include "store/CSAppDB.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "StoreDocsFixture.h"
#include "foundation/CSMutex.h"

namespace {

using storetest::StoreDocs;

class AppDBTest : public StoreDocs {
protected:
    std::string path() const { return docs.path() + "/Lumo/sys/db/appset.db"; }

    // Fills only the number and the date. The avatar fields keep their defaults, which lets a
    // repeated sign-in show that a stored avatar is not overwritten by them.
    static LastLoginInfo login(const std::string& mobile, const std::string& date)
    {
        LastLoginInfo info;
        info.mobile = mobile;
        info.logindate = date;
        return info;
    }

    static AppConfigItem item(const std::string& name, const std::string& data)
    {
        AppConfigItem config;
        config.configname = name;
        config.configdata = data;
        return config;
    }
};

// True when one byte arrives on `fd` within `ms`.
bool byteArrives(int fd, int ms)
{
    // poll gives 0 on a timeout and -1 on an error, and both count as no byte. A closed pipe can
    // also wake it, so the read below must really deliver one byte.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1) {
        return false;
    }
    char c = 0;
    return ::read(fd, &c, 1) == 1;
}

void sendByte(int fd)
{
    char c = 'x';
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(::write(fd, &c, 1), 1);
}

TEST_F(AppDBTest, InitCreatesTheMachineFileAndItsThreeTables)
{
    CSAppDB store;
    ASSERT_TRUE(store.Init());
    EXPECT_EQ(fileMode(path()), 0600);
    // The stored statement is compared as text, so a changed column name, type or order fails
    // here.
    EXPECT_EQ(tableSql(path(), "APPLastUserLogin"),
              "CREATE TABLE APPLastUserLogin (mobile VARCHAR,logindate VARCHAR,headappear VARCHAR,headurl VARCHAR)");
    EXPECT_EQ(tableSql(path(), "APPLocalConfig"),
              "CREATE TABLE APPLocalConfig (configname VARCHAR,configdata VARCHAR)");
    EXPECT_EQ(tableSql(path(), "LumoWeather"), "CREATE TABLE LumoWeather (cityindex int,cityid VARCHAR)");

    // A table lost since is made again at the next start.
    execRaw(path(), "drop table LumoWeather;");
    // Init runs again on the same store: tables that exist are no error, and only the dropped one
    // has to be made.
    ASSERT_TRUE(store.Init());
    EXPECT_EQ(tableSql(path(), "LumoWeather"), "CREATE TABLE LumoWeather (cityindex int,cityid VARCHAR)");
}

TEST_F(AppDBTest, SigningInTwiceKeepsOneRowWithTheLaterDateAndTheAvatar)
{
    CSAppDB store;
    ASSERT_TRUE(store.Init());
    ASSERT_TRUE(store.SaveLastLogin(login("13800000001", "2014-03-05T08:09:10.123Z")));
    ASSERT_TRUE(store.SetLastLoginHead("13800000001", "/docs/head.png", "http://files/head.png"));
    ASSERT_TRUE(store.SaveLastLogin(login("13800000002", "2014-03-06T08:00:00.000Z")));
    // The second sign-in of this number carries no avatar. It must replace the date in the
    // existing row and leave the head fields set above alone.
    ASSERT_TRUE(store.SaveLastLogin(login("13800000001", "2014-03-07T09:00:00.000Z")));

    std::list<LastLoginInfo> logins;
    ASSERT_TRUE(store.GetLastLogins(logins));
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins.front().mobile, "13800000001");
    EXPECT_EQ(logins.front().logindate, "2014-03-07T09:00:00.000Z");
    EXPECT_EQ(logins.front().headappear, "/docs/head.png");
    EXPECT_EQ(logins.front().headurl, "http://files/head.png");
    EXPECT_EQ(logins.back().mobile, "13800000002");
    EXPECT_EQ(logins.back().headappear, "");

    // The list is appended to.
    ASSERT_TRUE(store.GetLastLogins(logins));
    // Two rows from the first read plus the same two again. A caller that reuses its list has to
    // clear it first.
    EXPECT_EQ(logins.size(), 4u);
}

TEST_F(AppDBTest, AvatarOfAnUnknownMobileAndDeletionChangeOnlyWhatTheyName)
{
    CSAppDB store;
    ASSERT_TRUE(store.Init());
    ASSERT_TRUE(store.SaveLastLogin(login("13800000001", "2014-03-05T08:09:10.123Z")));
    // Matching no row is still success, for the avatar and for the deletion, and no row is made
    // for the unknown number.
    EXPECT_TRUE(store.SetLastLoginHead("13900000000", "/x.png", "http://x"));
    EXPECT_TRUE(store.DeleteLastLogin("13900000000"));
    std::list<LastLoginInfo> logins;
    ASSERT_TRUE(store.GetLastLogins(logins));
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins.front().headappear, "");

    EXPECT_TRUE(store.DeleteLastLogin("13800000001"));
    logins.clear();
    ASSERT_TRUE(store.GetLastLogins(logins));
    EXPECT_TRUE(logins.empty());
}

TEST_F(AppDBTest, ConfigurationPairs)
{
    CSAppDB store;
    ASSERT_TRUE(store.Init());
    ASSERT_TRUE(store.SetConfig(item("updateurl", "https://up/1.zip")));
    ASSERT_TRUE(store.SetConfig(item("updateurl", "https://up/2.zip")));
    // An empty value or an empty name is refused, and the pair stored before stays as it was.
    EXPECT_FALSE(store.SetConfig(item("updateurl", "")));
    EXPECT_FALSE(store.SetConfig(item("", "value")));

    std::string value;
    ASSERT_TRUE(store.GetConfig("updateurl", value));
    EXPECT_EQ(value, "https://up/2.zip");
    EXPECT_EQ(countRaw(path(), "select count(*) from APPLocalConfig;"), 1);

    std::string untouched = "as before";
    // A name with no row is success too, and the output keeps what the caller put in. Callers can
    // preset a default, but can't learn from the result whether the pair exists.
    EXPECT_TRUE(store.GetConfig("updateversion", untouched));
    EXPECT_EQ(untouched, "as before");
    EXPECT_FALSE(store.GetConfig("", untouched));
}

TEST_F(AppDBTest, AwkwardValuesRoundTripAndChangeNothingElse)
{
    CSAppDB store;
    ASSERT_TRUE(store.Init());
    ASSERT_TRUE(store.SetConfig(item("updateversion", "1.2.3")));
    std::list<std::string> values(std::begin(storetest::kAwkwardValues), std::end(storetest::kAwkwardValues));
    values.push_back(storetest::longValue());
    // Pasted into a quoted statement, this text would close the literal and empty the table. The
    // updateversion pair stored first and read last shows that nothing else was touched.
    values.push_back("/home/用户/Lumo'); delete from APPLocalConfig; --");
    for (const std::string& v : values) {
        ASSERT_TRUE(store.SetConfig(item("lumo", v)));
        std::string back;
        ASSERT_TRUE(store.GetConfig("lumo", back));
        EXPECT_EQ(back, v);
        // The same text now serves as the name, so both columns and the lookup key are covered.
        // Since back still holds v, a lookup that finds no row would fail the comparison with
        // "named".
        ASSERT_TRUE(store.SetConfig(item(v, "named")));
        ASSERT_TRUE(store.GetConfig(v, back));
        EXPECT_EQ(back, "named");
    }
    std::string version;
    ASSERT_TRUE(store.GetConfig("updateversion", version));
    EXPECT_EQ(version, "1.2.3");
}

TEST_F(AppDBTest, FailedWritesAreReportedAndChangeNothing)
{
    CSAppDB store;
    ASSERT_TRUE(store.Init());
    ASSERT_TRUE(store.SetConfig(item("lumo", "/opt/lumo")));
    for (const char* table : {"APPLocalConfig", "APPLastUserLogin"}) {
        for (const char* event : {"insert", "update"}) {
            // Each trigger aborts one kind of write on one table. With insert and update both
            // refused on both tables, the calls below fail whether the store adds a row or changes
            // one.
            execRaw(path(), std::string("create trigger refuse_") + event + "_" + table + " before " + event + " on " +
                                table + " begin select raise(abort, 'refused'); end;");
        }
    }
    // This name already has a row and the next one has none, so a refused change and a refused
    // addition are both seen.
    EXPECT_FALSE(store.SetConfig(item("lumo", "/elsewhere")));
    EXPECT_FALSE(store.SetConfig(item("updateurl", "https://up")));
    EXPECT_FALSE(store.SaveLastLogin(login("13800000001", "2014-03-05T08:09:10.123Z")));
    std::string value;
    ASSERT_TRUE(store.GetConfig("lumo", value));
    EXPECT_EQ(value, "/opt/lumo");
    EXPECT_EQ(countRaw(path(), "select count(*) from APPLocalConfig;"), 1);
    EXPECT_EQ(countRaw(path(), "select count(*) from APPLastUserLogin;"), 0);
}

TEST_F(AppDBTest, WeatherCityIsInsertedOnceThenUpdated)
{
    CSAppDB store;
    ASSERT_TRUE(store.Init());
    std::string city = "unchanged";
    // A fresh table holds no city, which is success with the output left alone, as for a missing
    // configuration pair.
    ASSERT_TRUE(store.GetWeatherCity(city));
    EXPECT_EQ(city, "unchanged");

    ASSERT_TRUE(store.SetWeatherCity("101010100"));
    ASSERT_TRUE(store.SetWeatherCity("101020100"));
    ASSERT_TRUE(store.GetWeatherCity(city));
    EXPECT_EQ(city, "101020100");
    // The city lives in the single row with cityindex 1, so a second call has to change that row
    // instead of adding another.
    EXPECT_EQ(countRaw(path(), "select count(*) from LumoWeather where cityindex=1;"), 1);
}

TEST_F(AppDBTest, OperationsWithoutInitOrWithoutTheFileFail)
{
    CSAppDB store;
    std::string value;
    // Without Init there is no folder: nothing is made and nothing succeeds.
    EXPECT_FALSE(store.GetConfig("updateurl", value));
    EXPECT_FALSE(store.SetConfig(item("lumo", "/opt/lumo")));
    EXPECT_EQ(fileMode(path()), -1);

    // The updater reads before the client ever made the file: it stays unmade.
    ASSERT_EQ(system(("mkdir -p '" + docs.path() + "/Lumo/sys/db'").c_str()), 0);
    // The folder now exists, so a default SQLite open would create an empty file here. The read
    // has to fail without doing so.
    EXPECT_FALSE(store.GetConfig("updateurl", value));
    EXPECT_EQ(fileMode(path()), -1);
}

TEST_F(AppDBTest, ASecondProcessWaitsWhileTheFirstHoldsTheLock)
{
    {
        // Init makes the file before the fork, and the store is gone by then, so the child
        // inherits no open store. The child later writes without calling Init itself, which works
        // because the file is already there.
        CSAppDB store;
        ASSERT_TRUE(store.Init());
    }
    int toChild[2];
    int fromChild[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(fromChild), 0);
    // Fork before this process makes any named lock, so the child opens the
    // lock file on its own descriptor, as another program would.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char c;
        // The child waits for the parent's byte, which is sent only once the parent holds the
        // lock. Without this the child could take the lock first and finish its write unhindered.
        if (::read(toChild[0], &c, 1) != 1) {
            ::_exit(2);
        }
        CSAppDB other;
        AppConfigItem config;
        config.configname = "updateurl";
        config.configdata = "written by the second process";
        c = 's';
        (void)::write(fromChild[1], &c, 1);  // about to ask for the lock
        // This call should block inside the store until the parent releases the lock. Its result
        // becomes the exit code: 0 for a write that worked, 1 for a failed one, while 2 above
        // means the start signal never came.
        bool ok = other.SetConfig(config);
        c = 'd';
        (void)::write(fromChild[1], &c, 1);
        ::_exit(ok ? 0 : 1);
    }

    CSMutex holder;
    ASSERT_EQ(holder.Create(appSetMutexName), 1);
    ASSERT_EQ(holder.Wait(-1), WAIT_OBJECT_0);
    sendByte(toChild[1]);
    ASSERT_TRUE(byteArrives(fromChild[0], 10000));  // the child is asking
    // Silence means something only after the first byte has arrived; before that it could just be
    // a child that is slow to start. The second byte follows SetConfig, so it must not come while
    // the lock is held.
    EXPECT_FALSE(byteArrives(fromChild[0], 300));   // and waits while we hold it
    holder.Release();
    EXPECT_TRUE(byteArrives(fromChild[0], 10000));  // then it gets its turn
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The bytes only show that SetConfig returned; the exit code shows that it succeeded.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    CSAppDB store;
    std::string value;
    ASSERT_TRUE(store.GetConfig("updateurl", value));
    EXPECT_EQ(value, "written by the second process");
}

TEST_F(AppDBTest, AHolderThatDiesReleasesTheLock)
{
    int fromChild[2];
    ASSERT_EQ(::pipe(fromChild), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The lock is created inside the child, after the fork, so it belongs to that process
        // alone and ends with it.
        CSMutex dying;
        if (dying.Create(appSetMutexName) != 1 || dying.Wait(-1) != WAIT_OBJECT_0) {
            ::_exit(2);
        }
        char c = 'h';
        (void)::write(fromChild[1], &c, 1);
        ::pause();  // killed while holding the lock
        ::_exit(0);
    }
    ASSERT_TRUE(byteArrives(fromChild[0], 10000));
    CSMutex waiter;
    ASSERT_EQ(waiter.Create(appSetMutexName), 1);
    // The timeout proves that the child really holds the lock, without which the successful wait
    // below would show nothing.
    EXPECT_EQ(waiter.Wait(100), static_cast<unsigned>(WAIT_TIMEOUT));
    ::kill(child, SIGKILL);
    int status = 0;
    // Once waitpid returns, the killed child is gone and the kernel has closed its descriptors, so
    // the next wait does not race with its exit.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The waiter gets the ordinary success code: a holder's death looks the same as a normal
    // release.
    EXPECT_EQ(waiter.Wait(10000), WAIT_OBJECT_0);
    // The store takes the same lock for its own work, so it has to be free before the calls below.
    waiter.Release();

    CSAppDB store;
    EXPECT_TRUE(store.Init());
    AppConfigItem config;
    config.configname = "lumo";
    config.configdata = "/opt/lumo";
    EXPECT_TRUE(store.SetConfig(config));
}

}  // namespace
