#pragma once

#include "config/TempoLimiteBanco.h"

#include <QLatin1StringView>
#include <QString>
#include <optional>

class IniFile;

// The sections of Config.ini as typed values: each key and its default are stated here once, and only
// these functions know the file's layout. Reading follows the INI rules: a default only for a missing
// key, a key present and empty read as empty. Keys whose default depends on the reader are optional.

// Section Banco: the data source.
struct ConfigBanco
{
    static constexpr QLatin1StringView Secao { "Banco" };
    static constexpr QLatin1StringView ServidorPadrao { "127.0.0.1" };
    // A missing DriverID: Firebird (its row in database/DriverBanco.cpp).
    static constexpr QLatin1StringView DriverIDPadrao { "FB" };

    QString DriverID = DriverIDPadrao; // as stored (the dialog writes the listed form, "MySQL")
    std::optional<QString> Server;
    std::optional<QString> Port; // missing: the driver's default port
    std::optional<QString> Database;
    QString User_Name;
    QString Password; // plain: revealed on read, protected on write
    int TempoLimiteSegundos = TempoLimiteBanco::PadraoSegundos; // read only, by TempoLimiteBanco's rule
    std::optional<QString> SenhaPadraoFB; // plain; read only, the dialog's Firebird password

    QString identificador() const { return DriverID.toUpper(); }

    static ConfigBanco Ler(const IniFile &ini);
    // The keys the dialog edits, in this order; the password is protected first and a failure to
    // protect it throws DravolenError with the earlier keys written.
    void Gravar(IniFile &ini) const;
};

// Section Config: the dispatch rules.
struct ConfigGeral
{
    static constexpr QLatin1StringView Secao { "Config" };
    static constexpr int DiasLimpezaPadrao = 30;

    int CleanMode = 0;
    QString CleanDays = QString::number(DiasLimpezaPadrao); // as typed in the dialog
    bool Add55 = true;
    // The anti-ban wait's bounds, in whole seconds; read only: set by hand. A value that is negative or
    // not a number, or a MinDelaySec above MaxDelaySec, gives the defaults.
    int MinDelaySec = 3;
    int MaxDelaySec = 10;
    // The two keys as written when the defaults replaced them ("MinDelaySec=-1, MaxDelaySec=-1"); empty
    // when they are used as written.
    QString atrasoInvalido;
    int LimitePorHora = 0; // hand-overs in any 60 minutes; 0 or less: no limit
    int LimitePorDia = 0; // hand-overs per local calendar day; 0 or less: no limit
    QString HorarioSilencio; // "HH:MM-HH:MM" local, no hand-over inside (config/JanelaSilencio); empty: none
    // The pause after account failures (dispatch/Disjuntor) and the give-up of a row
    // (dispatch/FalhasEnvio).
    int PausaAposFalhas = 5; // consecutive account-level failures before claiming pauses; 0: never
    int PausaMinutos = 15; // length of that pause
    int MaxTentativas = 0; // failed hand-overs of one row before it is given up; 0: never
    int StatusFalha = -1; // status of a row given up; 0, 1 and 2 belong to the protocol and are refused
    // Folders, separated by ";", that a drop file's attachment may come from besides the drop folder and
    // "Anexos"; empty: any folder but those the program never sends from. Read only: set by hand (the
    // dialog writes its keys from a struct of its own).
    QString PastasAnexos;

    // CleanDays as a number; anything that is not one counts as the default.
    int diasLimpeza() const;
    // Whether StatusFalha can mark a row given up: any status the protocol does not use itself.
    static bool StatusFalhaValido(int status) { return status < 0 || status > 2; }

    static ConfigGeral Ler(const IniFile &ini);
    // The keys the dialog edits: CleanMode, CleanDays, Add55, LimitePorHora, LimitePorDia, HorarioSilencio,
    // PausaAposFalhas, PausaMinutos, MaxTentativas, StatusFalha.
    void Gravar(IniFile &ini) const;
};

// Section WhatsApp: the engine choice, the browser page's memory limit and engine NAVEGADOR's browser.
struct ConfigWhatsApp
{
    static constexpr QLatin1StringView Secao { "WhatsApp" };
    static constexpr int LimiteMemoriaMBPadrao = 1024;
    static constexpr bool MarcarComoLidaPadrao = false;

    // Empty: WhatsApp Web in the embedded browser; "SIMULADOR": the sandbox engine; "NAVEGADOR":
    // WhatsApp Web in the machine's own browser (any case, blanks around).
    QString Motor;
    // Resident memory of WhatsApp Web's page above which it is reloaded; 0 or less: never. Read only:
    // set by hand, as the two below.
    int LimiteMemoriaMB = LimiteMemoriaMBPadrao;
    QString Navegador {}; // the browser engine NAVEGADOR starts; empty: found by itself
    bool NavegadorVisivel = false; // its window shown, for diagnosis
    // Whether a send marks the customer's chat as read, as WhatsApp Web does by itself: off, so the
    // operator on the phone still sees the customer's unread replies. Set by hand.
    bool MarcarComoLida = MarcarComoLidaPadrao;

    bool simulador() const;
    bool navegador() const;

    static ConfigWhatsApp Ler(const IniFile &ini);
    void Gravar(IniFile &ini) const;
};

// Section Monitor: how an unattended program is watched. Read only: set by hand (the package's service
// sets the port).
struct ConfigMonitor
{
    static constexpr QLatin1StringView Secao { "Monitor" };

    // The health and metrics server's port on 127.0.0.1; 0 or less: no server.
    int Porta = 0;
    // The table in the data source that keeps one row of this program's state; empty: none. A name
    // the SQL check refuses counts as none (the pass says so once).
    QString TabelaEstado;
    // The row's key in that table; empty: the machine's name.
    QString Instancia;

    static ConfigMonitor Ler(const IniFile &ini);
};
