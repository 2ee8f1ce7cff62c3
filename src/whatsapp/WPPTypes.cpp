#include "whatsapp/WPPTypes.h"
#include "whatsapp/TWPPEngine.h"

void registerWPPMetaTypes()
{
    // Queued signals between an engine's thread and the component carry these by value.
    qRegisterMetaType<TStatusType>();
    qRegisterMetaType<TResponsesendTextMessage>();
    qRegisterMetaType<TErrorResponseClass>();
    qRegisterMetaType<TPnLidEntryResponseClass>();
    qRegisterMetaType<TWPPEstadoMensagem>();
    qRegisterMetaType<TWPPSendRequest>();
    qRegisterMetaType<TWPPSendRequest::Kind>();
}
