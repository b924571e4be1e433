#pragma once

// The engine-to-window callbacks of engine-aware objects. No window
// overrides or receives them, so only the interface itself is kept.
class CUIBase {
public:
    virtual ~CUIBase() = default;
};
