#pragma once

#include "updater/logic/CSTellInstall.h"

#include <QProgressBar>

class CSUpdateLogic;

// The installation's progress window; 100 starts the client.
class CFileInstall : public QProgressBar, public CSTellInstall {
    Q_OBJECT

public:
    explicit CFileInstall(CSUpdateLogic* logic);

    // Values outside 0..100 are ignored; 100 emits fileInstallOver().
    void setTheProgress(int value);
    void OnProgress(int total, int now) override;

signals:
    void fileInstallOver();

public slots:
    void StartLumo();

private:
    CSUpdateLogic* logic;
};
