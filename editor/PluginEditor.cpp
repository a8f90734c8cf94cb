#include "editor/PluginEditor.h"
