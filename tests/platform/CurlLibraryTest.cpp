/*
 * Reads a small local file through libcurl's easy interface, once for each kind of option, and
 * watches the process's memory map to see when the shared library comes in. The checks that it is
 * absent must run before the first handle is made, so no earlier test in the same program may use
 * libcurl.
 */
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <fstream>
#include <string>

#include "support/TempDir.h"

// libcurl through the program's own entry points: loaded at the first
// transfer, not at the start, with each kind of option handed over as
// libcurl reads it.
namespace {

bool curlMapped()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // Leaves out the version suffix, so libcurl.so.4 matches as well.
        if (line.find("libcurl.so") != std::string::npos)
            return true;
    }
    return false;
}

size_t keep(char* data, size_t size, size_t count, void* out)
{
    // The data has no terminating zero, so its length must be given. Returning any other number
    // than the bytes offered makes libcurl abort the transfer.
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

struct OptionCase {
    const char* name;
    CURLoption option;  // 0: none
    long number;        // for a long option
    curl_off_t offset;  // for an offset option
    CURLcode result;
    const char* body;
};

TEST(CurlLibrary, LoadsAtTheFirstTransferAndHandsOverEachKindOfOption)
{
    EXPECT_FALSE(curlMapped()) << "not loaded at the start";
    ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
    EXPECT_FALSE(curlMapped()) << "a global init alone loads nothing";

    lumo::testing::TempDir folder;
    const std::string path = folder.file("ten.txt");
    std::ofstream(path) << "abcdefghij";
    const std::string url = "file://" + path;

    const OptionCase cases[] = {
        {"none", CURLoption(0), 0, 0, CURLE_OK, "abcdefghij"},
        {"a long", CURLOPT_NOBODY, 1, 0, CURLE_OK, ""},
        {"an offset", CURLOPT_RESUME_FROM_LARGE, 0, 3, CURLE_OK, "defghij"},
    };
    for (const OptionCase& c : cases) {
        CURL* handle = curl_easy_init();
        ASSERT_TRUE(handle) << c.name;
        EXPECT_TRUE(curlMapped());
        std::string body;
        // A text, a function and a pointer.
        ASSERT_EQ(curl_easy_setopt(handle, CURLOPT_URL, url.c_str()), CURLE_OK);
        ASSERT_EQ(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, keep), CURLE_OK);
        ASSERT_EQ(curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body), CURLE_OK);
        // curl_easy_setopt takes variable arguments and converts nothing, so a long option must
        // get a long and an offset option a curl_off_t. Hence the two branches.
        if (c.option == CURLOPT_NOBODY) {
            ASSERT_EQ(curl_easy_setopt(handle, c.option, c.number), CURLE_OK);
        } else if (c.option != CURLoption(0)) {
            ASSERT_EQ(curl_easy_setopt(handle, c.option, c.offset), CURLE_OK);
        }
        EXPECT_EQ(curl_easy_perform(handle), c.result) << c.name;
        EXPECT_EQ(body, c.body) << c.name;
        if (c.result == CURLE_OK) {
            // Starts at -1 so that a call that writes nothing is noticed. Resuming at 3 must count
            // the 7 bytes delivered, not the file's 10.
            curl_off_t received = -1;
            ASSERT_EQ(curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &received), CURLE_OK);
            EXPECT_EQ(received, static_cast<curl_off_t>(body.size())) << c.name;
        }
        curl_easy_cleanup(handle);
    }

    // Length 0 makes libcurl measure the text itself. The result is libcurl's memory and goes back
    // through curl_free.
    char* escaped = curl_easy_escape(nullptr, "a b/", 0);
    ASSERT_TRUE(escaped);
    EXPECT_STREQ(escaped, "a%20b%2F");
    curl_free(escaped);
    EXPECT_STREQ(curl_easy_strerror(CURLE_FILESIZE_EXCEEDED), "Maximum file size exceeded");
    curl_global_cleanup();
}

}  // namespace
