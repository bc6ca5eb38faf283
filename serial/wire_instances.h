// One copy of each wire class's operations. A header that defines wire classes names each of them
// after their definitions (QUOR_RECORD_INSTANCE, QUOR_CALL_INSTANCE, QUOR_EVENT_INSTANCE,
// QUOR_PACKET_INSTANCE), which declares the instantiation external everywhere but in the one source of
// its kind that defines QUOR_INSTANTIATE_<KIND> before its includes: the factory or list source, which
// checks with WireListInstantiatedOnce that it holds every class of its list. Instantiated in every
// unit that makes an object, the operations were most of the build's code.
#pragma once

template <class D>
inline constexpr bool kWireInstantiatedOnce = false;

template <class List>
struct WireListInstantiatedOnce;
template <template <class...> class L, class... Ts>
struct WireListInstantiatedOnce<L<Ts...>> {
    static constexpr bool value = (kWireInstantiatedOnce<Ts> && ...);
};
