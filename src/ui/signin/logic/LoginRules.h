#pragma once

#include <QString>

#include <string>

class CSLMWork;

// What the sign-in panel decides without a widget: which numbers it accepts,
// which road a sign-in takes, and which engine it talks to.
namespace LoginRules {

// Exactly 11 characters, "1" first and one of "3", "4", "5", "8" second.
bool isValidMobile(const QString& mobile);

enum class Road {
    CheckFirstWaiting,  // no remembered account: check the number, show the waiting page
    CheckFirst,         // another number than the remembered one: check it, stay on the inputs
    Password,           // the remembered account with a typed password
    SavedHash,          // the remembered account with the hash stored for it
};

// `remembered` is the account preselected from the history (empty when there
// was none); `useSavedHash` says the password field still stands for the
// stored hash (never a typed password).
Road chooseRoad(const std::string& remembered, const std::string& mobile, bool useSavedHash);

// The error a failed sign-in shows, by the code the main window passes on:
// -1 refused password, 7 no connection to the directory server, 28 its
// time-out. Empty for codes that show nothing.
QString failureTip(int code);
// Whether failureTip(code) goes to the tray balloon rather than a tip at the
// password field.
bool failureInBalloon(int code);

}  // namespace LoginRules

// The engine the sign-in windows call: the one set by setLoginEngine, else
// the process's engine.
CSLMWork* loginEngine();
// Not owned; null returns to the process's engine.
void setLoginEngine(CSLMWork* engine);
