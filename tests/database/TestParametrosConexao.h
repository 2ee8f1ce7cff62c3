#pragma once

#include <QObject>
#include <QTemporaryDir>

// Parameter lines of the run-time connection and of the dialog's test, and the SQL name check.
class TestParametrosConexao : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void linhasConfigurarConexao_data();
    void linhasConfigurarConexao();
    void semObjetoDeConexao();

    void linhasConexaoTeste_data();
    void linhasConexaoTeste();

    void identificadores_data();
    void identificadores();

private:
    QTemporaryDir m_dados;
};
