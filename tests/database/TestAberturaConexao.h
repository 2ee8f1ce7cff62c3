#pragma once

#include <QObject>
#include <QTemporaryDir>

// Opening on the real test servers (PostgreSQL, MariaDB, Firebird by server and as a local file) and
// SQLite files: success, the layer's message on failure, INI mode, threads, date/time expressions.
class TestAberturaConexao : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void abreEmCadaServidor_data();
    void abreEmCadaServidor();
    void falhaComMensagemDaCamada_data();
    void falhaComMensagemDaCamada();
    void senhaProtegida();
    void sqliteAusenteNaoECriado();
    void conexaoAbertaEReconfigurada();

    void modoIni_data();
    void modoIni();
    void semFonteConfigurada_data();
    void semFonteConfigurada();

    void vinteThreadsAoMesmoTempo_data();
    void vinteThreadsAoMesmoTempo();

    void dataEHoraAtuaisNoUpdate_data();
    void dataEHoraAtuaisNoUpdate();
    void sqliteUsaHoraLocal();

private:
    void servidores();
    QTemporaryDir m_dados;
    QTemporaryDir m_arquivos;
};
