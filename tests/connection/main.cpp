#include "ExecutarTestes.h"
#include "TestAberturaConexao.h"
#include "TestPainelConexao.h"
#include "TestParametrosConexao.h"
#include "TestTesteConexao.h"

#include <QCoreApplication>

// One program for the data-source connection; each class covers one piece and runs in turn.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    return ExecutarTestes<TestParametrosConexao, TestAberturaConexao, TestPainelConexao, TestTesteConexao>(argc, argv);
}
