#pragma once

#include <QString>
#include <functional>

class IniFile;

// The data-source lines of the console's side panel (lblInfoDriver, lblInfoHost, lblInfoPorta,
// lblInfoDatabase); the window adds the start time itself.
struct TextosPainelConexao
{
    QString driver;
    QString host;
    QString porta;
    QString database;
};

TextosPainelConexao MontarTextosPainelConexao(const IniFile &ini);

// The console window registers where the panel goes; ConfigurarConexao calls it only on the main
// thread (AtualizarPainelConexao). No window registered: nothing happens.
using PainelConexaoFn = std::function<void(const TextosPainelConexao &)>;
void DefinirPainelConexao(PainelConexaoFn fn);
void AtualizarPainelConexao(const IniFile &ini);
