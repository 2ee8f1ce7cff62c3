#include "DataFolder.h"
#include "TFrmMain.h"
#include "WidgetMessageBoxes.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

int main(int argc, char *argv[])
{
    // QtWebEngine shares OpenGL contexts with the widgets; this must precede the application object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    QApplication app(argc, argv);
    DefinirCaminhoAplicacao(QCoreApplication::applicationDirPath() + QDir::separator());
    app.setApplicationName(QStringLiteral("Dravolen"));
    app.setApplicationDisplayName(QStringLiteral("Dravolen - Ulvestra Software"));
    app.setWindowIcon(QIcon(QStringLiteral(":/dravolen/dravolen.png")));
    // The console spends its life hidden in the tray: closing a dialog must not end the program.
    app.setQuitOnLastWindowClosed(false);

    WidgetMessageBoxes caixas;
    TFrmMainGanchos ganchos;
    TFrmMain FrmMain(caixas, std::move(ganchos));
    caixas.setParent(&FrmMain);
    FrmMain.show();
    return app.exec();
}
