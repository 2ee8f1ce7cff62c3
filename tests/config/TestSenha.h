/*
 * Declares the password protection cases; each gets its own temporary data folder through
 * DRAVOLEN_COMMON_APPDATA, whose earlier value is kept in m_savedCommon and put back after the
 * case.
 */
#pragma once

#include <QObject>
#include <QTemporaryDir>

class TestSenha : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void roundTripThroughConfig_data();
    void roundTripThroughConfig();
    void plainAndEmptyValues();
    void overlongPasswordIsRefused();
    void unopenableValuesGiveEmptyPassword_data();
    void unopenableValuesGiveEmptyPassword();
    void anotherKeyDoesNotOpen();
    void keyFileIsPrivateAndKept();
    void concurrentFirstUseSharesOneKey();

private:
    QScopedPointer<QTemporaryDir> m_dir;
    QByteArray m_savedCommon;
};
