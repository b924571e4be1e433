#pragma once

// The process's engine bound to a directory double, as the windows of the
// sign-in and preference families reach it.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>
#include <string>

#include "directory/CmsTestServer.h"
#include "engine/CSLMWork.h"
#include "foundation/CSHttpClient.h"
#include "foundation/CSMd5.h"
#include "store/CSCmsDB.h"
#include "support/TempDir.h"
#include "ui/shell/logic/IMEventHandler.h"
#include "ui/shell/logic/Singleton.h"

namespace uitest {

// Processes events until done() holds, for at most about 20 seconds.
inline bool pumpUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

inline std::string hashOf(std::string password)
{
    md5HexLowerTriple(password);
    return password;
}

// A fresh directory double for each test, behind the process's engine.
class EngineBinding {
public:
    EngineBinding()
    {
        server.fixture().accounts[0].passwd = hashOf("secret-1");
        // The windows see 1 for a sent code; the server's own id differs.
        server.fixture().validid = 4711;
        server.fixture().validcode = "1234";
        CSLMWork* engine = CSLMWork::GetInstance();
        CSHttpClient::SetCaFile(server.caFile());
        static bool started = false;
        if (!started) {
            started = true;
            engine->RpcTable().LoadFile(lumo::testing::sourceDir() + "/config/cms.rpc.json");
            engine->RpcTable().Parse();
            engine->CmsClient().Init(&engine->RpcTable());
            engine->Account().SetImDomain("localhost");
            engine->TaskPool().SetOwner(engine);
            engine->TaskPool().Start(2);
        }
        engine->CmsClient().SetUrl(server.url());
        engine->SetPhone("13800000000");
        cmsDB->DeleteRegCmsInfo(0, "");
    }

    // Signs the standard account in at the directory double.
    bool signIn()
    {
        CSLMWork* engine = CSLMWork::GetInstance();
        if (!engine->AsyncLoginPswd("13800000000", "secret-1"))
            return false;
        RegCmsInfo row;
        return pumpUntil([&] { return engine->GetRegCmsInfo("13800000000", row) && row.uid == 1001; });
    }

    lumo::testing::CmsTestServer server;
};

// Ends the threads of the process's engine after the last test.
struct EngineStop : ::testing::Environment {
    void TearDown() override
    {
        CSLMWork::GetInstance()->Stop();
        Singleton<IMEventHandler>::destroyInstance();
    }
};

}  // namespace uitest
