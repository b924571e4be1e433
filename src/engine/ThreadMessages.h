#pragma once

// Codes of the messages posted to the engine threads and to the settings
// writer. A message carries only its code: where the handler needs a job
// (WM_SYNC_ORG's group versions, WM_BAT_INSERT's batch key), the job waits on
// the topic's typed queue, pushed before the post.
enum : unsigned {
    WM_RECV_PEER_READ = 0xB62E,
    WM_CHECK_MSG_TIMEOUT = 0xB62F,
    WM_SYNC_ORG = 0xB630,
    // 0xB631 is not used.
    WM_BAT_INSERT = 0xB632,
    WM_BAT_INSERT_DONE = 0xB633,
    WM_RECV_MSG = 0xB634,
    WM_SEND_MSG = 0xB635,
    WM_ROSTER_COMPARE = 0xB636,
    WM_WEATHER_REFRESH = 0xB637,
    WM_WEATHER_WEEK = 0xB638,
    WM_WEATHER_SK = 0xB639,
    WM_WEATHER_GS = 0xB63A,
    WM_SEND_PEER_READ = 0xB63B,

    WM_SAVE_MAINPAIN = 0xDD6C,
    WM_SAVE_FILEMANAGER = 0xDD6D,
    WM_SAVE_STATUS = 0xDD6E,
};
