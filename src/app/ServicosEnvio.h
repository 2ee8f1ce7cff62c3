#pragma once

#include <QVariantList>
#include <memory>

class AprendizadoIDs;
struct FonteConfigurada;
class CicloEnvio;
class ConfirmacaoEnvio;
class EstadoDespacho;
class ExclusaoAnexos;
class QObject;
class TFrmMain;
class ThreadBanco;
class TWPPConnect;

// The dispatch objects of the program, wired to the WhatsApp component and the console window, in
// one place with their order. They are built by the window's start-up (they log into its console
// and switch its timer) and stopped before the window goes; main() owns this object so the
// window is destroyed between Encerrar and the destructor.
class ServicosEnvio
{
public:
    // The component must outlive this object.
    explicit ServicosEnvio(TWPPConnect &WPPConnect1);
    ~ServicosEnvio();

    ServicosEnvio(const ServicosEnvio &) = delete;
    ServicosEnvio &operator=(const ServicosEnvio &) = delete;

    // What the program is doing, for those who watch it; lives as long as this object.
    EstadoDespacho &estado() const { return *m_estado; }

    // The window's VincularEventosWhatsApp step: the confirmation and the learning of IDs follow
    // the component's results, and the cycle is ready for the timer's ticks.
    void Montar(TFrmMain &frm);
    // One dispatch pass; nothing before Montar.
    void tmr_enviarMensagensTimer();
    // The start-up's return of records left at 2: those whose hand-over was journaled stay until
    // WhatsApp says whether it has their message. Before it, the attachment files an interrupted run
    // wrote and left go. May throw DravolenError.
    void RecuperarEnviosSemConfirmacao(TFrmMain &frm);
    // The history put these records back in the queue: their failed attempts are forgotten.
    void Reenviados(const FonteConfigurada &fonte, const QVariantList &ids);

    // The message loop ended: look-ups of WhatsApp stop answering (nothing waits on the window's
    // thread, where the browser engine answers), then the cycle (a running pass uses the window; it ends at its next
    // anti-ban step at the latest), then the attachment files the passes wrote, then the messages still
    // in the component's queue go back to the queue of records, then the confirmation time-outs. Call
    // before the window goes.
    void Encerrar();

private:
    static constexpr int PrazoGravacoesMs = 15000;
    TWPPConnect &m_wpp;
    std::unique_ptr<EstadoDespacho> m_estado;
    std::unique_ptr<QObject> m_contextoEstado; // the component's connections to m_estado
    // Construction order; the destructor releases them in reverse. The database worker settles the
    // results and time-outs and records learned IDs, so that none of that runs on the window's thread.
    std::unique_ptr<ThreadBanco> m_trabalhador;
    std::unique_ptr<ConfirmacaoEnvio> m_confirmacao;
    std::unique_ptr<AprendizadoIDs> m_aprendizado;
    std::unique_ptr<ExclusaoAnexos> m_exclusaoAnexos;
    std::unique_ptr<CicloEnvio> m_ciclo;
};
