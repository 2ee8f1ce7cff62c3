#pragma once

#include "dispatch/AgendaTimeouts.h"
#include "dispatch/ArquivosEstaveis.h"
#include "dispatch/CicloEnvio.h"
#include "dispatch/ConfiguracaoCiclo.h"
#include "dispatch/ConfirmacaoEnvio.h"
#include "dispatch/DiarioEnvios.h"
#include "dispatch/ReivindicacoesIncertas.h"
#include "dispatch/StatusRegistro.h"
#include "platform/ArquivoRegular.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

class ConexaoCacheIDs;
class JanelaEntregas;
class OrigemAnexo;
class QDir;
struct TWPPRecusa;

// One dispatch pass, on the pass's thread: the settings read at its start, its cache connection and
// the last address it asked WhatsApp to look up. Lives as long as the pass.
class PassoEnvio
{
public:
    struct Contexto
    {
        const CicloEnvio::Dependencias &dep;
        // Journals, times out and settles each hand-over; the pass's own failures go through it too.
        ConfirmacaoEnvio &confirmacao;
        std::atomic<qint64> &FHoraUltimoEnvio;
        const Relogio &relogio;
        const CicloEnvio::Dormir &dormir;
        const CicloEnvio::SortearAtraso &sortear;
        std::function<bool()> terminando;
        ArquivosEstaveis &arquivosEstaveis; // drop files seen still being written, across passes
        LimitesEnvio &limites; // caps and quiet hours, across passes
        // Drop files whose journaled message WhatsApp could not yet tell about: passes waited, by path.
        QHash<QString, int> &esperasArquivos;
        ReivindicacoesIncertas &reivindicacoesIncertas; // across passes
        // Rows the pass will not send whose line was given this run, so that the passes that meet
        // them again stay silent: an ID that is no integer, a destination that is no phone number
        // while no give-up counts its failures. By source, table, row and value.
        QSet<QString> &recusasRelatadas;
    };

    // `cache` may be null or closed: the L2 look-up is then skipped.
    PassoEnvio(const Contexto &contexto, const ConfiguracaoCiclo &config, ConexaoCacheIDs *cache);

    void ModoBanco();
    void ModoPastaINI();

private:
    // Where a row's or a drop file's hand-over goes after a step: on to its next step, on to the next
    // row or file, or the pass ends.
    enum class Rumo { Seguir, Proximo, Encerrar };

    // Database mode (PassoEnvioBanco.cpp). The steps of one row's hand-over: which record it is, its
    // claim, its time-out reserved, its journal entry, its attachment written and the send, a refusal
    // settled.
    struct ListagemBanco;
    Rumo EntregarLinha(ListagemBanco &listagem, int linha);
    // The record of a row the pass hands over. Nothing for a row passed over: a null destination in
    // silence, an ID that is no 64-bit integer told once a run, a destination that is no phone number
    // recorded on the row (recusarDestino).
    std::optional<qint64> RegistroDaLinha(const ListagemBanco &listagem, int linha);
    // Seguir once the record is claimed (0 to 2); Proximo when it was no longer pending; Encerrar when
    // the server refused or did not answer.
    Rumo Reivindicar(qint64 id);
    // The claimed record's entry on disk, its time-out to count once the engine takes the message, and
    // the rows ahead begun: the identifier to send with.
    QString RegistrarNoDiario(JanelaEntregas &janela, int linha, const AgendaTimeouts::Reserva &timeout,
        ConfirmacaoEnvio::EntregaEmCurso &entrega);
    // The row's attachment written or read, and the row handed to the component; its refusal, if any.
    std::optional<TWPPRecusa> EnviarLinha(const ListagemBanco &listagem, int linha, qint64 id, const QString &endereco,
        const QString &texto, const QString &mensagemId);
    void DevolverRecusa(qint64 id, const TWPPRecusa &recusa, const AgendaTimeouts::Reserva &timeout);

    // Drop-folder mode (PassoEnvioPasta.cpp). The steps of one file's hand-over: read once stable, its
    // request checked, what WhatsApp has of an earlier hand-over of it, its journal entry and the send.
    struct ArquivoAEnviar;
    Rumo EntregarArquivo(const QDir &pasta, const QString &nome, const OrigemAnexo &origem);
    // The file's bytes once the business system has stopped writing it; nothing until then, nor for what
    // is no regular file.
    std::optional<platform::ArquivoLido> LerQuandoEstavel(const QString &caminho);
    // Journaled, handed to the component and deleted; a refusal or an error goes to falhaArquivo.
    void EnviarArquivo(const ArquivoAEnviar &envio);

    // False when the application began terminating during the wait: the pass ends.
    bool AguardarAntiBan();
    // False while a cap, the quiet window or the pause after account failures stops hand-overs: the
    // pass claims nothing more and ends.
    bool EnvioPermitido();
    // Waits for room in the component's queue, so that what waits there is never more than its engine
    // sends within a confirmation's time-out. False when the pass must end: the application is
    // terminating, sending stopped meanwhile, or no message left the queue within a time-out's length.
    bool AguardarVagaNaFila();
    void DecidirConsulta(const QString &digitos, const QString &endereco);
    void log(const QString &msg, bool isError = false) const;
    // A hand-over to WhatsApp: the time of the last one, the caps' count, the watchers' count.
    void marcarEnvio();
    // For those who watch the program: whether the data source (the table, the drop folder) answered
    // this pass, and what its listing found waiting (-1: not listed).
    void definirFonte(bool respondeu, qint64 pendentes = -1);
    void contarFalhaPropria();
    // A claimed record that failed before WhatsApp had it (refused by the component, an error of the
    // pass): back in the queue, or given up, with its reason; `linha` is logged unless it was given
    // up. Its reserved time-out goes when the record was settled here. A failing statement throws.
    void falhaNoPasso(qint64 id, const QString &motivo, const QString &linha, const AgendaTimeouts::Reserva &timeout);
    // A row whose destination is no phone number (DecidirDestino): never claimed nor sent; the failure
    // is recorded on the row where it waits, given up at MaxTentativas like any failure of its own.
    void recusarDestino(qint64 id, const QString &destino, const QString &motivo);
    // The key of a row refused for `valor` in Contexto::recusasRelatadas; `registro`: its ID as read.
    QString chaveRecusa(const QString &registro, const QString &valor) const;
    // A drop file that could not be handed over: deleted with a line when no give-up is in force
    // (`excluir`), else kept for the next pass and set aside (renamed "<name>.falha") at MaxTentativas.
    // `linha`: the failure's own line, if any, which gets the count.
    void falhaArquivo(
        const QDir &pasta, const QString &nome, const QString &motivo, bool excluir, const QString &linha = {});
    // A drop file met again whose hand-over was journaled: what WhatsApp has of that message. When
    // WhatsApp cannot be asked, the file waits for later passes, at most EsperasMaximasArquivo of them.
    static constexpr int EsperasMaximasArquivo = 9;
    // Steps of the wait for room, between which termination and stops are looked at.
    static constexpr int PassoEsperaVagaMs = 500;
    enum class ArquivoJaEnviado { Nao, Entregue, Aguardar };
    ArquivoJaEnviado ConsultarEnvioAnterior(const QString &caminho, const platform::ArquivoLido &lido,
        const DiarioEnvios::Chave &chave, const QString &resumo);

    const Contexto &m_ctx;
    const ConfiguracaoCiclo &m_config;
    ConexaoCacheIDs *m_cache;
    StatusRegistro m_status;
    QString m_ultimoEnderecoConsultado;
};
