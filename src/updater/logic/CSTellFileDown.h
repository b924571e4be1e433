#pragma once

// Receiver of the package download's progress (the download window).
class CSTellFileDown {
public:
    virtual void OnProgress(int total, int now) = 0;

protected:
    ~CSTellFileDown() = default;
};
