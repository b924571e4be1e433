#pragma once

// At most one object of T for the process. The holder deletes what it still
// holds when the process ends; windows kept here are destroyed by their owners
// before that (deleting a widget after the application object is gone is not
// allowed).
template <typename T>
class Singleton {
public:
    static T* getInstance(bool create = true)
    {
        Holder& h = holder();
        if (!h.instance && create)
            h.instance = new T();
        return h.instance;
    }

    // Forgets the object without deleting it: a self-deleting window calls it
    // from its destructor so the holder never points at a deleted window.
    static T* releaseInstance()
    {
        Holder& h = holder();
        T* held = h.instance;
        h.instance = nullptr;
        return held;
    }

    static void destroyInstance() { delete releaseInstance(); }

private:
    struct Holder {
        T* instance = nullptr;
        ~Holder() { delete instance; }
    };

    static Holder& holder()
    {
        static Holder h;
        return h;
    }
};
