/*
 * Gives every event the same section tag, whatever its code.
 */
#include "serial/event.h"

CZTEvent::CZTEvent(uint32_t eventCode, uint32_t constructionArgument)
    : WireClass(SectionTag('e', 'o')), code(eventCode), argument(constructionArgument) {}
