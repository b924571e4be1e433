#include "directory/CmsClientFixture.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/TempDir.h"

using lumo::testing::CmsClientFixture;
using lumo::testing::CmsTestServer;
using lumo::testing::FaultFront;
using lumo::testing::TempDir;

namespace {

class CmsUpload : public CmsClientFixture {
protected:
    void SetUp() override
    {
        CmsClientFixture::SetUp();
        picture = dir.file("pic.png");
        std::ofstream(picture, std::ios::binary) << "PNG-BYTES";
    }

    TempDir dir;
    std::string picture;
};

TEST_F(CmsUpload, AnswerIsAppended)
{
    std::string answer = "before:";
    ASSERT_TRUE(client.UploadFile(server.uploadBase(), "1001", picture, &answer));
    EXPECT_EQ(answer, "before:http://127.0.0.1/files/pic.png");
    const auto uploads = server.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].target, "/upload/upload.do?uid=1001");
    EXPECT_EQ(uploads[0].content, "PNG-BYTES");
}

TEST_F(CmsUpload, EmptyPathOrFileSendsNothing)
{
    std::string answer = "untouched";
    EXPECT_FALSE(client.UploadFile(server.uploadBase(), "", picture, &answer));
    EXPECT_FALSE(client.UploadFile(server.uploadBase(), "1001", "", &answer));
    EXPECT_EQ(answer, "untouched");
    EXPECT_EQ(server.attempts(), 0);
}

TEST_F(CmsUpload, FailuresReplaceTheAnswer)
{
    std::string answer = "before";
    EXPECT_FALSE(client.UploadFile(CmsTestServer::refusedUrl(), "1001", picture, &answer));
    EXPECT_EQ(answer, "");

    answer = "before";
    EXPECT_FALSE(client.UploadFile(server.uploadBase(), "1001", dir.file("missing.png"), &answer));
    EXPECT_EQ(answer.rfind("curl_formadd error ", 0), 0u) << answer;

    server.front().setMode(FaultFront::Mode::Junk);
    answer = "before";
    EXPECT_FALSE(client.UploadFile(server.uploadBase(), "1001", picture, &answer));
    EXPECT_EQ(answer, "");
}

// An error page is no picture address: the upload fails and says why.
TEST_F(CmsUpload, ErrorStatusFails)
{
    for (int status : {404, 500}) {
        SCOPED_TRACE(status);
        server.setUploadAnswer(status, "<html>error</html>");
        std::string answer = "before";
        EXPECT_FALSE(client.UploadFile(server.uploadBase(), "1001", picture, &answer));
        EXPECT_EQ(answer, "文件服务器应答无效(HTTP " + std::to_string(status) + ")");
    }
    EXPECT_EQ(server.uploads().size(), 2u);
}

}  // namespace
