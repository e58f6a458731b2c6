#pragma once

// The layer-shell client code names an argument `namespace`, which C++
// reserves: include it through here.
#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
