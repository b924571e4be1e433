/*
 * Checks requests for uploads and downloads, then builds transfers that the caller starts itself.
 * Each one gets its own copy of the host and port held at that moment, so a later SetServer here
 * reaches only transfers made afterwards. One mutex guards those settings and the list that owns
 * the transfers.
 */
#include "xfercore/TransferModule.h"

#include <curl/curl.h>

#include <cstdio>
#include <sys/stat.h>

namespace xfercore {

TransferModule::TransferModule()
{
    // Only counted while libcurl is not yet loaded, so building the module does not load it.
    curl_global_init(CURL_GLOBAL_ALL);
}

TransferModule::~TransferModule()
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Each Shutdown waits for the thread's Closed notice before the objects are freed, since a
    // running thread still uses its transfer.
    for (auto& transfer : m_transfers)
        transfer->Shutdown();
    m_transfers.clear();
}

void TransferModule::SetServer(const char* host, int port)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_host = host ? host : "";
    m_port = port;
}

FileTransfer* TransferModule::CreateUpload(const char* localPath, FileTransferEventHandler* handler)
{
    if (!localPath || !*localPath || !handler)
        return nullptr;
    // Refused at once when the file cannot be read, so the caller can tell
    // the user before anything starts.
    struct stat info;
    // A directory must be turned away here, as fopen for reading can succeed on one. The open
    // below then tests permission, which stat does not.
    if (stat(localPath, &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    if (FILE* probe = std::fopen(localPath, "rb"))
        std::fclose(probe);
    else
        return nullptr;
    std::lock_guard<std::mutex> hold(m_lock);
    return add(std::make_unique<HttpFileTransfer>(HttpFileTransfer::Direction::Upload, localPath, std::string(),
                                                  handler, m_host, m_port));
}

FileTransfer* TransferModule::CreateDownload(const char* fileKey, const char* localPath,
                                             FileTransferEventHandler* handler)
{
    if (!fileKey || !*fileKey || !localPath || !*localPath || !handler)
        return nullptr;
    std::lock_guard<std::mutex> hold(m_lock);
    return add(std::make_unique<HttpFileTransfer>(HttpFileTransfer::Direction::Download, localPath, fileKey, handler,
                                                  m_host, m_port));
}

// Caller holds m_lock.
FileTransfer* TransferModule::add(std::unique_ptr<HttpFileTransfer> transfer)
{
    m_transfers.push_back(std::move(transfer));
    return m_transfers.back().get();
}

}  // namespace xfercore

xfercore::FTModule* InitFTModule(modhub::ModuleManager* manager)
{
    if (!manager)
        return nullptr;
    // Lives for the whole process, like the callers that hold its transfers.
    static xfercore::TransferModule* module = new xfercore::TransferModule();
    // The module is built once; a later call registers the same one again.
    manager->RegisterModule("xfercore", module);
    return module;
}
