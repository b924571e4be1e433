#pragma once

// Receiver of download progress (the HTTP client and the updater's client).
// No virtual destructor: listeners are never deleted through this interface.
class CSUrlRegister {
public:
    // Byte counts of the download so far; total is 0 while the server has
    // not announced a length.
    virtual void OnProgress(int total, int now) = 0;

protected:
    ~CSUrlRegister() = default;
};
