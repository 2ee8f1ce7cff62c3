#pragma once

#include <QObject>
#include <QTemporaryDir>

// The side panel's data-source lines and when they are refreshed.
class TestPainelConexao : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void textos_data();
    void textos();
    void atualizadoSoNaThreadPrincipal_data();
    void atualizadoSoNaThreadPrincipal();

private:
    QTemporaryDir m_dados;
};
