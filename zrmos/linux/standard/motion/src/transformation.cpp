// The registered transformations and the plane values of the contour segments: see
// zmu/motion/transformation.h.
#include "zmu/motion/transformation.h"

namespace zmu::motion {

// The chain of registered transformations, newest first.
struct TransformationChain {
    // The links run through the objects' own next_, so a transformation must stay alive while it
    // is chained.
    static inline Transformation* head = nullptr;

    template <class Match>
    static Transformation* First(Match match) {
        // Walks from the newest, so the latest registered match wins; entries not in use are
        // passed over.
        for (Transformation* t = head; t != nullptr; t = t->next_)
            if (t->InUse() && match(static_cast<std::uint32_t>(t->Record().axismask))) return t;
        return nullptr;
    }
    // The object must not be chained already: pushing the current head again would link it to
    // itself and the walks would never end.
    static void Push(Transformation& t) {
        t.next_ = head;
        head = &t;
    }
    // Null starts the walk at the newest entry; unlike First, this also returns entries not in
    // use.
    static Transformation* Next(const Transformation* t) { return t == nullptr ? head : t->next_; }
    static void Remove(Transformation& t) {
        // p addresses the link itself, so the head needs no special case; an unchained object
        // changes nothing.
        for (Transformation** p = &head; *p != nullptr; p = &(*p)->next_) {
            if (*p != &t) continue;
            *p = t.next_;
            t.next_ = nullptr;
            return;
        }
    }
};

void RegisterTransformation(Transformation& t) {
    TransformationChain::Push(t);
}

void UnregisterTransformation(Transformation& t) {
    TransformationChain::Remove(t);
}

Transformation* TransformationWithin(std::uint32_t mask) {
    // Subset test: mask 0b0111 accepts axes 0b0101 but not 0b1001. An empty axis mask would fit
    // every mask, so it is excluded.
    return TransformationChain::First(
        [mask](std::uint32_t m) { return m != 0 && (m & ~mask) == 0; });
}

Transformation* TransformationOn(std::uint32_t axisbit) {
    return TransformationChain::First([axisbit](std::uint32_t m) { return (m & axisbit) != 0; });
}

Transformation* NextTransformation(const Transformation* t) {
    return TransformationChain::Next(t);
}

double TransformationJogChange(int axis) {
    // Checked before the shift, which a negative axis would make undefined.
    if (axis < 0 || axis > 30) return 0.0;
    Transformation* t = TransformationOn(1u << axis);
    return t != nullptr ? t->ClearForJog(axis) : 0.0;
}

namespace {
TransformationPlane g_plane;
}  // namespace

TransformationPlane& TransformationPlaneOf() {
    return g_plane;
}

}  // namespace zmu::motion
