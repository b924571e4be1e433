/*
 * Holds the sign-in panel's decisions as plain functions of their arguments, plus the one piece of
 * state here, an engine pointer that replaces the process's engine while it is set.
 */
#include "ui/signin/logic/LoginRules.h"

#include <QCoreApplication>

#include "engine/CSLMWork.h"

namespace LoginRules {

bool isValidMobile(const QString& mobile)
{
    // The length test comes first, so the two index reads below stay in range for short or empty
    // input.
    if (mobile.size() != 11 || mobile[0] != QLatin1Char('1'))
        return false;
    const QChar second = mobile[1];
    return second == QLatin1Char('3') || second == QLatin1Char('4') || second == QLatin1Char('5') ||
           second == QLatin1Char('8');
}

Road chooseRoad(const std::string& remembered, const std::string& mobile, bool useSavedHash)
{
    // An empty remembered account must be caught first; otherwise it would count as a different
    // number and take the CheckFirst road.
    if (remembered.empty())
        return Road::CheckFirstWaiting;
    if (remembered != mobile)
        return Road::CheckFirst;
    return useSavedHash ? Road::SavedHash : Road::Password;
}

QString failureTip(int code)
{
    switch (code) {
    case -1:
        return QCoreApplication::translate("Login", "密码错误，请重新输入");
    case 7:
        return QCoreApplication::translate("Login", "不能连接cms");
    case 28:
        return QCoreApplication::translate("Login", "连接超时");
    default:
        return QString();
    }
}

bool failureInBalloon(int code)
{
    // These codes must also have a text in failureTip, as the panel drops a failure whose text is
    // empty.
    return code == 7 || code == 28;
}

}  // namespace LoginRules

namespace {
CSLMWork* chosenEngine = nullptr;
}

CSLMWork* loginEngine()
{
    return chosenEngine ? chosenEngine : CSLMWork::GetInstance();
}

void setLoginEngine(CSLMWork* engine)
{
    chosenEngine = engine;
}
