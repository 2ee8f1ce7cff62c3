#include "ExecutarTestes.h"
#include "TestConfiguracaoIni.h"
#include "TestDataFolder.h"
#include "TestIniFile.h"
#include "TestSenha.h"

#include <QCoreApplication>

// One program for the configuration store; each class covers one piece and runs in turn.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    return ExecutarTestes<TestIniFile, TestDataFolder, TestSenha, TestConfiguracaoIni>(argc, argv);
}
