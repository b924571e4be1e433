#pragma once

#include <atomic>
#include <string>

#include <json/json.h>

#include "directory/CmsRequestSource.h"
#include "directory/CmsRpcSection.h"
#include "records/CmsPassport.h"

enum class CmsSection { Sys, User, Org, Group, Notify };

// How often a failed post is repeated.
enum class CmsRetry {
    None,                 // one attempt
    SslConnect,           // again after libcurl code 35, at most 11 attempts
    SslConnectOrTimeout,  // again after code 35 or 28, at most 11 attempts
    Blanket,              // again after any failure, at most 12 attempts
};

// What a request leaves open in the common exchange.
struct CmsExchange {
    // Bounds of an ordinary answer, and of the structure answer, which holds
    // a whole organisation (50,000 members take 44 MB and 664,000 values in
    // the double's styled form): the bytes taken off the wire, the JSON
    // values parsed (the tree costs over a hundred bytes a value) and the
    // length of any one text in it. An answer beyond any is invalid; within
    // them the request stays under 256 MB at its peak.
    static constexpr size_t kAnswerBytes = 4 * 1024 * 1024;
    static constexpr size_t kAnswerValues = 200000;
    static constexpr size_t kStructAnswerBytes = 64 * 1024 * 1024;
    static constexpr size_t kStructAnswerValues = 1000000;
    static constexpr size_t kAnswerTextBytes = 1024 * 1024;

    CmsRetry retry = CmsRetry::None;
    bool exactlyFourMembers = true;     // the answer's top level must have 4 members
    bool convertWholeResponse = false;  // UTF-8 to local before parsing
    bool convertErrorText = true;       // the server's msg, UTF-8 to local
    // The whole-request limit of each attempt (0: the usual 3 s); the connect
    // time-out stays at 3 s either way.
    long totalTimeoutMs = 0;
    size_t maxAnswerBytes = kAnswerBytes;
    size_t maxAnswerValues = kAnswerValues;
};

// One directory request: the envelope, the post with its retries and the
// checks of the answer's shape and result code. Each request owns one.
class CmsRequest {
public:
    // Copies the section out of the client's table and looks the request
    // name up; the client's stop flag holds for every attempt.
    CmsRequest(const CmsRequestSource& source, CmsSection section, const char* name);

    // False when there is no table or the section lacks the name.
    bool Ready() const { return ready_; }

    Json::Value& Rawdata() { return root_["rawdata"]; }
    void AddPassport(const CmsPassport& passport);
    // The styled body as it goes on the wire.
    std::string Body() const;

    // Posts, checks the answer and returns true when its result code is 0.
    // transportCode, errorText and resultCode may be null.
    //  - a failed transfer leaves errorText alone;
    //  - a malformed answer sets a text that names what was wrong;
    //  - a result code other than 0 sets the server's msg.
    bool Exchange(const std::string& url, const CmsExchange& how, std::string* errorText, int* transportCode,
                  int* resultCode = nullptr);
    // The two halves of Exchange, for requests that look at the raw answer
    // in between. Send returns libcurl's code of the last attempt.
    int Send(const std::string& url, const CmsExchange& how);
    bool Check(const CmsExchange& how, std::string* errorText, int* resultCode = nullptr);

    // True when the server answered with a result code other than 0.
    bool Refused() const { return refused_; }

    // The "rawdata" of the answer (valid after Exchange returned true).
    const Json::Value& Answer() const { return answerRawdata_; }
    const std::string& Response() const { return response_; }
    int Attempts() const { return attempts_; }

    // The error text for a malformed answer, naming what was wrong.
    static std::string BadAnswerText(const std::string& what);

private:
    bool ready_ = false;
    bool refused_ = false;
    bool tooLarge_ = false;  // the last Send's answer passed the byte bound
    int transport_ = -1;     // libcurl's code of the last Send; -1 before any
    CmsRpcSection section_;
    Json::Value root_{Json::objectValue};
    std::string response_;
    Json::Value answer_;
    Json::Value answerRawdata_;
    int attempts_ = 0;
    const std::atomic<bool>* stop_;  // the client's: a request lives within its client
};
