/*
 * Pins the exact results of the media helpers: the JSON of a contact card, the base name kept from
 * an offered file name, the format of a picture path, whether a text counts as a file address, and
 * the path of an AMR recording. The functions are called on literal values, so no row depends on
 * another; the one side effect checked is that building a card can rewrite the card's own type.
 */
#include <gtest/gtest.h>

#include <string>

#include "messaging/FileTransferJobs.h"
#include "messaging/OutgoingMedia.h"

TEST(MediaSendNames, CardJsonByteForByte)
{
    CardInfo friendCard;
    friendCard.type = 0;
    friendCard.jid = "2002@lumo.im";
    friendCard.uid = "2002";
    friendCard.name = "乙";
    friendCard.icon = "https://files/a.png";
    friendCard.icon_path = "/acct/blob/Appear/a.png";
    friendCard.department = "never written for a friend";
    // The whole text is compared, so the alphabetical key order, the three-space indent, the space
    // before each colon and the closing newline all count.
    EXPECT_EQ(OutgoingMedia::BuildCardJson(friendCard),
              "{\n"
              "   \"icon\" : \"https://files/a.png\",\n"
              "   \"icon_path\" : \"/acct/blob/Appear/a.png\",\n"
              "   \"jid\" : \"2002@lumo.im\",\n"
              "   \"name\" : \"乙\",\n"
              "   \"type\" : 0,\n"
              "   \"uid\" : \"2002\"\n"
              "}\n");
    EXPECT_EQ(friendCard.type, 0);

    // Any other type is an organisation member's card of type 1.
    CardInfo member;
    member.type = 7;
    member.jid = "3003@lumo.im";
    member.uid = "3003";
    member.name = "丙";
    // Empty icon fields still appear in the JSON as "" rather than being left out.
    member.icon = "";
    member.icon_path = "";
    member.department = "研发部";
    member.position = "工程师";
    member.mobile = "13800000001";
    member.show_mobile = 1;
    member.phone = "010-1234";
    member.email = "c@lumo.im";
    member.mid = 11;
    member.groupid = 22;
    member.orgid = 33;
    member.parentid = 44;
    EXPECT_EQ(OutgoingMedia::BuildCardJson(member),
              "{\n"
              "   \"department\" : \"研发部\",\n"
              "   \"email\" : \"c@lumo.im\",\n"
              "   \"groupid\" : 22,\n"
              "   \"icon\" : \"\",\n"
              "   \"icon_path\" : \"\",\n"
              "   \"jid\" : \"3003@lumo.im\",\n"
              "   \"mid\" : 11,\n"
              "   \"mobile\" : \"13800000001\",\n"
              "   \"name\" : \"丙\",\n"
              "   \"orgid\" : 33,\n"
              "   \"parentid\" : 44,\n"
              "   \"phone\" : \"010-1234\",\n"
              "   \"position\" : \"工程师\",\n"
              "   \"show_mobile\" : 1,\n"
              "   \"type\" : 1,\n"
              "   \"uid\" : \"3003\"\n"
              "}\n");
    // The builder changes the card it is given: the 7 set above is now 1, in step with the JSON.
    EXPECT_EQ(member.type, 1);
}

// Both slash styles separate folders, so "a/b\c" keeps only "c". An empty result means no usable
// name: "x/.." is cut to "..", which would point at a parent folder, and is therefore dropped. A
// name of 255 characters is still kept whole, while one of 300 is refused rather than shortened.
TEST(MediaSendNames, OfferedFileNamesKeepOnlyTheirBaseName)
{
    struct Row {
        const char* name;
        // A std::string with an explicit length carries the embedded NUL of one row: all ten
        // characters arrive, where a C string would end at "a.txt" and pass as a plain name.
        std::string offered;
        std::string kept;
    };
    const Row rows[] = {
        {"plain", "report.pdf", "report.pdf"},
        {"chinese", "报告.docx", "报告.docx"},
        {"climbing", "../../x", "x"},
        {"climbing with backslashes", "..\\..\\windows\\x.exe", "x.exe"},
        {"absolute", "/etc/passwd", "passwd"},
        {"drive letter", "C:\\Users\\a\\b.txt", "b.txt"},
        {"mixed", "a/b\\c", "c"},
        {"dots only", "..", ""},
        {"dot", ".", ""},
        {"climbing to dots", "x/..", ""},
        {"empty", "", ""},
        {"trailing slash", "folder/", ""},
        {"nul", std::string("a.txt\0.exe", 10), ""},
        {"very long", std::string(300, 'a'), ""},
        {"longest kept", std::string(255, 'a'), std::string(255, 'a')},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FileTransferJobs::SafeFileName(row.offered), row.kept) << row.name;
}

TEST(MediaSendNames, PictureFormatsAndAddresses)
{
    struct Format {
        const char* path;
        const char* format;
    };
    // Only the text after the last dot counts, in lower case, so "a.b.Gif" gives "gif". "jpg"
    // becomes "jpeg", which is also the fallback without an extension, while "tif" stays as it is.
    const Format formats[] = {
        {"/p/a.JPG", "jpeg"}, {"/p/a.jpg", "jpeg"},  {"/p/a", "jpeg"},      {"/p/a.PNG", "png"},
        {"/p/a.tif", "tif"},  {"/p/a.b.Gif", "gif"}, {"/p/a.jpeg", "jpeg"},
    };
    for (const Format& f : formats)
        EXPECT_EQ(OutgoingMedia::GetLocalPictFormat(f.path), f.format) << f.path;

    struct Answer {
        std::string text;
        bool address;
    };
    // A web scheme alone is not enough: something must follow it, without spaces, and the length
    // is bounded. An HTML error page returned in place of an address is refused, so it cannot go
    // out as a link.
    const Answer answers[] = {
        {"https://files.lumo.im/files/a.png", true},
        {"http://127.0.0.1:8080/files/a.png", true},
        {"", false},
        {"https://", false},
        {"<html><body>502 Bad Gateway</body></html>", false},
        {"ftp://files/a.png", false},
        {"https://files/a.png\n<script>", false},
        {"https://files/a b.png", false},
        {"https://files/" + std::string(3000, 'a'), false},
    };
    for (const Answer& a : answers)
        EXPECT_EQ(OutgoingMedia::IsFileAddress(a.text), a.address) << a.text.substr(0, 60);

    EXPECT_EQ(OutgoingMedia::AmrPathOf("/v/rec/a.wav"), "/v/rec/a.amr");
    // The only dot belongs to the folder "rec.d", so it is not taken for an extension: ".amr" is
    // appended instead of cutting the path at "/v/rec".
    EXPECT_EQ(OutgoingMedia::AmrPathOf("/v/rec.d/a"), "/v/rec.d/a.amr");
}
