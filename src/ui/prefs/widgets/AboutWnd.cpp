#include "ui/prefs/widgets/AboutWnd.h"

#include <QApplication>
#include <QLabel>

#include "engine/CSLMWork.h"
#include "ui/shell/logic/Singleton.h"

// The header's extern declarations give these constants external linkage; without them a const at
// namespace scope would be private to this source.
const std::string aboutCopyright = "版权所有 © 2016-2026 Lumo 团队";
const std::string aboutCopyrightEn = "Copyright © 2016-2026 The Lumo Team. All rights reserved.";
const std::string aboutLink =
    "<a style=\"color:rgb(199,231,246);\" href=\"https://lumo.example.com\">https://lumo.example.com</a>";

AboutWnd::AboutWnd() : BaseWindow(nullptr)
{
    loadWnd(":/wnd/about.xml", true);
    setWindowTitle(tr("关于Lumo"));
    if (auto* version = findChild<QLabel*>("labelVersion")) {
        QFont font = QApplication::font();
        font.setPointSize(14);
        version->setFont(font);
        // The theme's style sheet sizes every label; this one keeps 14 points.
        version->setStyleSheet("font-size: 14pt;");
        version->setText(tr("Lumo") + QString::fromStdString(CSLMWork::GetInstance()->GetVersion()));
    }
    if (auto* label = findChild<QLabel*>("labelCopyRight"))
        label->setText(QString::fromStdString(aboutCopyright));
    if (auto* label = findChild<QLabel*>("labelCopyRightEn"))
        label->setText(QString::fromStdString(aboutCopyrightEn));
    if (auto* label = findChild<QLabel*>("labelLink")) {
        label->setOpenExternalLinks(true);
        label->setText(QString::fromStdString(aboutLink));
    }
    findChild<QLabel*>("labelLogo");
}

AboutWnd::~AboutWnd()
{
    // Another instance's registration is left alone.
    if (Singleton<AboutWnd>::getInstance(false) == this)
        Singleton<AboutWnd>::releaseInstance();
}
