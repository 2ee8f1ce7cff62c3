#pragma once

#include "whatsapp/web/StandinServer.h"
#include "whatsapp/web/TWPPPageEngine.h"

#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <memory>

class EngineRecorder;

// A newer wa-js from the data folder's wa-js subfolder: what is read there, the check in a blank page of
// each browser engine (rows WEB and NAVEGADOR), the choice at the engine's start, the bundle put aside
// when the page never gets ready with it, and the install command of the real program. The bundles
// are made here from the pinned one and the stand-in's script (WaJsFixture).
class TestWaJsBundle : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase_data();
    void initTestCase();
    void init();
    void cleanup();

    // Without a browser (row WEB only).
    void compareVersions_data();
    void compareVersions();
    void readsOnlyWhatCanBeUsed_data();
    void readsOnlyWhatCanBeUsed();
    void tableHoldsWhatTheBridgeUses();

    void checkInABlankPage_data();
    void checkInABlankPage();
    void choiceAtTheStart_data();
    void choiceAtTheStart();
    void bundleThePageNeverGetsReadyWith_data();
    void bundleThePageNeverGetsReadyWith();
    void bridgeSaysWhatTheLibraryLacks();
    void installCommand_data();
    void installCommand();

private:
    bool navegador() const; // the engine of the current row
    TWPPPageEngine::Options blankOptions(const QString &query) const; // the blank page as WhatsApp Web
    void startEngine(const TWPPPageEngine::Options &options);
    std::unique_ptr<TWPPPageEngine> makeEngine(const TWPPPageEngine::Options &options) const;
    QVariant js(const QString &script);
    QString folderPath(const QString &name = {}) const; // in the wa-js subfolder
    QStringList folderEntries() const;

    StandinServer m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TWPPPageEngine> m_engine;
    std::unique_ptr<EngineRecorder> m_recorder;
};
