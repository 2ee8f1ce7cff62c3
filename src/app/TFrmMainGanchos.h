#pragma once

#include <functional>

class TFrmMain;

// What the console window takes from the rest of the program, so that each area plugs its start-up
// step or action in at its fixed place and tests can run the window without ending the process.
// Every step left empty does nothing.
struct TFrmMainGanchos
{
    // Run as a service, where nobody sees a screen: the window is never shown, the tray stays empty and
    // the QR code of the WhatsApp link goes to a file and standard error (app/QrCodeServico).
    bool ModoServico = false;

    // Controls that other areas build into the window (the history tab), before the start-up runs.
    std::function<void(TFrmMain &)> MontarControles;

    // Start-up, in the order the window runs them.
    std::function<void(TFrmMain &)> VincularEventosWhatsApp; // result handlers of the WhatsApp component
    std::function<void(TFrmMain &)> TestarConexaoInicial; // data-source check; may ask to terminate
    std::function<void(TFrmMain &)> RecuperarEnviosSemConfirmacao; // may throw DravolenError
    std::function<void(TFrmMain &)> DefinirDatasHistorico; // date pickers of the history tab: today

    // Controls whose work lives in other areas.
    std::function<void(TFrmMain &)> btnConfigBancoClick;
    std::function<void(TFrmMain &)> tmr_enviarMensagensTimer; // one dispatch pass

    // Ending. SolicitarEncerramento asks the message loop to end (default: a queued quit, which also
    // works before the loop has started); EncerrarProcesso ends the process at once with a code
    // (default: without any teardown).
    std::function<void()> SolicitarEncerramento;
    std::function<void(int)> EncerrarProcesso;

    // Whether the desktop has a notification area (default: asks the system). Without one, the
    // window minimises instead of hiding, so it can always be brought back.
    std::function<bool()> BandejaDisponivel;
};
