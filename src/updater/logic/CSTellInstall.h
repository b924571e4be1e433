#pragma once

// Receiver of the unpacking's progress (the install window): (entries, index
// about to be written) before each entry, and (100, 100) once all is in place.
class CSTellInstall {
public:
    virtual void OnProgress(int total, int now) = 0;

protected:
    ~CSTellInstall() = default;
};
