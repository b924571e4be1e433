#pragma once

// What a room operation (invite, remove a member, rename, leave) or a file
// transfer operation (receive, cancel, remove) answers at once, before
// anything leaves. The numbers are those the operations have always
// answered; a window words a refusal from the answer alone.
enum OperationAnswer : int {
    kOperationNoTransfer = -1,  // no transfer of that message to remove
    kOperationQueued = 0,       // queued or started
    kOperationOffline = 1,      // not signed in: nothing done
    // The transfer could not be started (no usable file name or folder, one
    // of that message under way already): nothing done.
    kOperationNotStarted = 7,
};
