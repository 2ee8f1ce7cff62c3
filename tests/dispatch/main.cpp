#include "ExecutarTestes.h"
#include "TestCacheIDs.h"
#include "TestCicloEnvio.h"
#include "TestInstanciaUnica.h"
#include "TestPastaINI.h"
#include "TestRegrasEnvio.h"

#include <QCoreApplication>

// One program for the dispatch area; each class covers one piece and runs in turn.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    return ExecutarTestes<TestRegrasEnvio, TestCacheIDs, TestCicloEnvio, TestPastaINI, TestInstanciaUnica>(argc, argv);
}
