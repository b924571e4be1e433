#pragma once

// Waits on the picture loader's answers by the file they are for: a test
// before may have left a decode under way, whose answer comes in this one.
#include <QSignalSpy>
#include <QString>

#include <gtest/gtest.h>

namespace shelltest {

// Only guards against a hang: every wait ends on the signal it waits for.
constexpr int kPictureHangGuardMs = 120000;

// How many of the loader's `decoded` signals the spy holds for `path`.
inline int decodesOf(const QSignalSpy& decoded, const QString& path)
{
    int count = 0;
    for (const QList<QVariant>& signal : decoded)
        count += signal.at(0).toString() == path ? 1 : 0;
    return count;
}

// Waits until the spy (made before the picture was asked for) holds
// `count` decodes of `path`.
inline ::testing::AssertionResult waitForDecodes(QSignalSpy& decoded, const QString& path, int count = 1)
{
    while (decodesOf(decoded, path) < count) {
        if (!decoded.wait(kPictureHangGuardMs))
            return ::testing::AssertionFailure() << "no answer for " << path.toStdString();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace shelltest
