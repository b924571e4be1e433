#pragma once

// What an operation that sends something answers at once, before anything
// leaves. The numbers are those the operations have always answered. A
// part that was not taken carries why in its answer, decided where it was
// refused, so a window words the refusal from the answer alone.
enum SendAnswer : int {
    kSendQueued = 0,             // shown and queued: it leaves in its conversation's turn
    kSendOffline = 1,            // not signed in: nothing done
    kSendPictureUnreadable = 6,  // its picture could not be read, reduced or written
    kSendPictureTooLarge = 7,    // its picture file is larger than kMaxPictureFileBytes
    // Its picture could not be copied now, for want of a resource (no
    // decoder to be had, descriptors, memory or disk): nothing is wrong with it.
    kSendPictureNotNow = 8,
};
