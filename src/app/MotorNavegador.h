#pragma once

#include "whatsapp/TWPPEngine.h"

#include <memory>

// The browser engine section WhatsApp of Config.ini names (NAVEGADOR, anything else the embedded
// browser), on the data folder's subfolders: its browser profile and the wa-js folder. Throws
// DravolenError when Config.ini or the data folder cannot be reached.
std::unique_ptr<TWPPEngine> CriarMotorNavegadorConfigurado();
