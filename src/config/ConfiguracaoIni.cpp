#include "config/ConfiguracaoIni.h"

#include "config/IniFile.h"
#include "config/Senha.h"
#include "config/TempoLimiteBanco.h"

#include <QStringList>

namespace {

std::optional<QString> Opcional(const IniFile &ini, QLatin1StringView secao, QLatin1StringView chave)
{
    if (!ini.ValueExists(secao, chave))
        return std::nullopt;
    return ini.ReadString(secao, chave, QString());
}

void lerAtrasos(const IniFile &ini, ConfigGeral &c)
{
    const ConfigGeral padrao;
    bool invalido = false;
    QStringList escritos;
    const auto ler = [&](QLatin1StringView chave, int &valor) {
        if (!ini.ValueExists(ConfigGeral::Secao, chave))
            return;
        escritos.append(QString(chave) + u'=' + ini.ReadString(ConfigGeral::Secao, chave, QString()));
        // A text that is not a number reads as -1 too.
        const int lido = ini.ReadInteger(ConfigGeral::Secao, chave, -1);
        if (lido >= 0)
            valor = lido;
        else
            invalido = true;
    };
    ler(QLatin1StringView("MinDelaySec"), c.MinDelaySec);
    ler(QLatin1StringView("MaxDelaySec"), c.MaxDelaySec);
    if (c.MinDelaySec > c.MaxDelaySec) {
        invalido = true;
        c.MinDelaySec = padrao.MinDelaySec;
        c.MaxDelaySec = padrao.MaxDelaySec;
    }
    if (invalido)
        c.atrasoInvalido = escritos.join(QStringLiteral(", "));
}

} // namespace

ConfigBanco ConfigBanco::Ler(const IniFile &ini)
{
    ConfigBanco c;
    c.DriverID = ini.ReadString(Secao, QStringLiteral("DriverID"), c.DriverID);
    c.Server = Opcional(ini, Secao, QLatin1StringView("Server"));
    c.Port = Opcional(ini, Secao, QLatin1StringView("Port"));
    c.Database = Opcional(ini, Secao, QLatin1StringView("Database"));
    c.User_Name = ini.ReadString(Secao, QStringLiteral("User_Name"), QString());
    c.Password = RevelarSenha(ini.ReadString(Secao, QStringLiteral("Password"), QString()));
    c.TempoLimiteSegundos = TempoLimiteBanco::Ler(ini);
    if (const std::optional<QString> senha = Opcional(ini, Secao, QLatin1StringView("SenhaPadraoFB")))
        c.SenhaPadraoFB = RevelarSenha(*senha);
    return c;
}

void ConfigBanco::Gravar(IniFile &ini) const
{
    ini.WriteString(Secao, QStringLiteral("DriverID"), DriverID);
    ini.WriteString(Secao, QStringLiteral("Server"), Server.value_or(QString()));
    ini.WriteString(Secao, QStringLiteral("Port"), Port.value_or(QString()));
    ini.WriteString(Secao, QStringLiteral("Database"), Database.value_or(QString()));
    ini.WriteString(Secao, QStringLiteral("User_Name"), User_Name);
    ini.WriteString(Secao, QStringLiteral("Password"), ProtegerSenha(Password));
}

int ConfigGeral::diasLimpeza() const
{
    bool ok = false;
    const int dias = CleanDays.toInt(&ok);
    return ok ? dias : DiasLimpezaPadrao;
}

ConfigGeral ConfigGeral::Ler(const IniFile &ini)
{
    ConfigGeral c;
    c.CleanMode = ini.ReadInteger(Secao, QStringLiteral("CleanMode"), c.CleanMode);
    c.CleanDays = ini.ReadString(Secao, QStringLiteral("CleanDays"), c.CleanDays);
    c.Add55 = ini.ReadBool(Secao, QStringLiteral("Add55"), c.Add55);
    lerAtrasos(ini, c);
    c.LimitePorHora = ini.ReadInteger(Secao, QStringLiteral("LimitePorHora"), c.LimitePorHora);
    c.LimitePorDia = ini.ReadInteger(Secao, QStringLiteral("LimitePorDia"), c.LimitePorDia);
    c.HorarioSilencio = ini.ReadString(Secao, QStringLiteral("HorarioSilencio"), c.HorarioSilencio);
    c.PausaAposFalhas = ini.ReadInteger(Secao, QStringLiteral("PausaAposFalhas"), c.PausaAposFalhas);
    c.PausaMinutos = ini.ReadInteger(Secao, QStringLiteral("PausaMinutos"), c.PausaMinutos);
    c.MaxTentativas = ini.ReadInteger(Secao, QStringLiteral("MaxTentativas"), c.MaxTentativas);
    c.StatusFalha = ini.ReadInteger(Secao, QStringLiteral("StatusFalha"), c.StatusFalha);
    c.PastasAnexos = ini.ReadString(Secao, QStringLiteral("PastasAnexos"), c.PastasAnexos);
    return c;
}

void ConfigGeral::Gravar(IniFile &ini) const
{
    ini.WriteInteger(Secao, QStringLiteral("CleanMode"), CleanMode);
    ini.WriteString(Secao, QStringLiteral("CleanDays"), CleanDays);
    ini.WriteBool(Secao, QStringLiteral("Add55"), Add55);
    ini.WriteInteger(Secao, QStringLiteral("LimitePorHora"), LimitePorHora);
    ini.WriteInteger(Secao, QStringLiteral("LimitePorDia"), LimitePorDia);
    ini.WriteString(Secao, QStringLiteral("HorarioSilencio"), HorarioSilencio);
    ini.WriteInteger(Secao, QStringLiteral("PausaAposFalhas"), PausaAposFalhas);
    ini.WriteInteger(Secao, QStringLiteral("PausaMinutos"), PausaMinutos);
    ini.WriteInteger(Secao, QStringLiteral("MaxTentativas"), MaxTentativas);
    ini.WriteInteger(Secao, QStringLiteral("StatusFalha"), StatusFalha);
}

bool ConfigWhatsApp::simulador() const
{
    return Motor.trimmed().compare(QLatin1StringView("SIMULADOR"), Qt::CaseInsensitive) == 0;
}

bool ConfigWhatsApp::navegador() const
{
    return Motor.trimmed().compare(QLatin1StringView("NAVEGADOR"), Qt::CaseInsensitive) == 0;
}

ConfigWhatsApp ConfigWhatsApp::Ler(const IniFile &ini)
{
    ConfigWhatsApp c;
    c.Motor = ini.ReadString(Secao, QStringLiteral("Motor"), c.Motor);
    c.LimiteMemoriaMB = ini.ReadInteger(Secao, QStringLiteral("LimiteMemoriaMB"), c.LimiteMemoriaMB);
    c.Navegador = ini.ReadString(Secao, QStringLiteral("Navegador"), c.Navegador);
    c.NavegadorVisivel = ini.ReadBool(Secao, QStringLiteral("NavegadorVisivel"), c.NavegadorVisivel);
    c.MarcarComoLida = ini.ReadBool(Secao, QStringLiteral("MarcarComoLida"), c.MarcarComoLida);
    return c;
}

ConfigMonitor ConfigMonitor::Ler(const IniFile &ini)
{
    ConfigMonitor c;
    c.Porta = ini.ReadInteger(Secao, QStringLiteral("Porta"), c.Porta);
    c.TabelaEstado = ini.ReadString(Secao, QStringLiteral("TabelaEstado"), c.TabelaEstado).trimmed();
    c.Instancia = ini.ReadString(Secao, QStringLiteral("Instancia"), c.Instancia).trimmed();
    return c;
}

void ConfigWhatsApp::Gravar(IniFile &ini) const
{
    ini.WriteString(Secao, QStringLiteral("Motor"), Motor);
}
