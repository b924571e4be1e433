#pragma once

#include <QString>

// The input checks of the registration and password wizard; each answers
// which message the page shows, or the empty text when the input passes.
class WizardChecks {
public:
    // Digits only, 11 of them, "1" then one of "3458".
    static bool isMobileNumber(const QString& number);
    // The finer pattern a complete number is matched against while typing.
    static bool matchesMobilePattern(const QString& number);

    enum class NameFault { None, Blank, BadCharacters, TooLong };
    static NameFault checkName(const QString& name);

    // Letters and digits, 6 to 16 of them.
    static bool isRegistrationPassword(const QString& password);
    // Only the length, 6 to 16.
    static bool isResetPasswordLength(const QString& password);
};
