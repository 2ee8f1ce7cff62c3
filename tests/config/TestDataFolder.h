/*
 * Declares the Qt Test fixture for the data folder, whose slots run one at a time between init()
 * and cleanup().
 */
#pragma once

#include <QObject>
#include <QTemporaryDir>

class TestDataFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void pathsUnderTheCommonFolder_data();
    void pathsUnderTheCommonFolder();
    void noCommonFolderGivesRelativeFolder();
    void uncreatableFolderThrows();

    void migration_data();
    void migration();
    void migrationRacesAreHarmless();

    void completarMapeamentoOnNewFile();
    void completarMapeamentoLeavesExistingKeys();

private:
    QScopedPointer<QTemporaryDir> m_dir;
    QByteArray m_savedCommon;
    /* Program folder in force before init(), which cleanup() sets again. */
    QString m_savedProgram;
};
