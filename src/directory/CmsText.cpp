/*
 * Finds files beside the executable, reads them whole and converts text between UTF-8 and the
 * local code page, keeping no state between calls. LoadExeFile chains the steps: ExePath builds
 * the path, Read fetches the bytes and Utf8ToLocal converts them. It assigns the caller's text
 * last, so a failed load leaves that text alone.
 */
#include "directory/CmsText.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "foundation/PathUtil.h"
#include "foundation/Pinyin.h"
#include "foundation/StringUtil.h"

namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

bool CmsText::ExePath(const std::string& relative, std::string* path)
{
    std::string folder;
    if (!getExeDirectory(&folder))
        return false;
    *path = folder + "/" + relative;
    return true;
}

bool CmsText::LoadExeFile(const std::string& relative, std::string* text)
{
    std::string path;
    std::string loaded;
    if (!ExePath(relative, &path) || !Read(path, &loaded))
        return false;
    Utf8ToLocal(&loaded);
    *text = loaded;
    return true;
}

bool CmsText::Read(const std::string& path, std::string* text)
{
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return false;
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return false;
    const long size = std::ftell(file.get());
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0)
        return false;
    std::string bytes;
    try {
        // The buffer gets its full length first so that one fread can fill it; a short read counts
        // as failure.
        bytes.assign(static_cast<size_t>(size), '\0');
    } catch (const std::exception&) {
        return false;  // a folder in the file's place reports a size no buffer takes
    }
    if (size > 0 && std::fread(&bytes[0], 1, bytes.size(), file.get()) != bytes.size())
        return false;
    // Cuts at the first zero byte: the bytes 'a', 'b', 0, 'c' leave "ab".
    bytes.resize(std::strlen(bytes.c_str()));
    *text = std::move(bytes);
    return true;
}

void CmsText::StripBom(std::string* text)
{
    // A text shorter than three bytes compares unequal and stays unchanged.
    if (text->compare(0, 3, "\xEF\xBB\xBF") == 0)
        text->erase(0, 3);
}

int CmsText::Utf8Page()
{
    int page = 0;
    charsetToCodePage("UTF8", &page);
    return page;
}

void CmsText::Utf8ToLocal(std::string* text)
{
    convertCodePage(CP_ANSI, Utf8Page(), *text);
}

void CmsText::LocalToUtf8(std::string* text)
{
    convertCodePage(Utf8Page(), CP_ANSI, *text);
}

void CmsText::Pinyin(const std::string& utf8, std::string* full, std::string* initials)
{
    toPinyin(utf8, full, initials);
}
