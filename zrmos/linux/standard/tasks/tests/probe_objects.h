// A small object type for the tests of the object interface: it takes the row of the resource
// type (1000) while a ProbeObjects lives. Each caller (task, host) has its own handle list; an
// access with handle 0 finds or creates the object for the descriptor, an access with a handle
// goes through CheckValid. Reads give the object's value (new objects: I * 10 as int32, I * 1.5
// as double for DT 4), writes store it; device number 99 answers busy `busy` times first.
#pragma once

#include <algorithm>
#include <cstring>

#include "objects/objects_internal.h"
#include "zmu/tasks/deviceobj.h"

namespace tasks_test {

struct ProbeObj : zmu::tasks::DeviceObj {
    std::uint8_t value[8] = {};
};

class ProbeObjects {
  public:
    static constexpr std::int32_t kBn = zmu::wire::kBnResource;
    static constexpr std::int32_t kBusyDevice = 99;

    ProbeObjects() {
        current_ = this;
        before_ = zmu::tasks::SetObjectHandler(kBn, Handle);
    }
    ~ProbeObjects() {
        zmu::tasks::SetObjectHandler(kBn, before_);
        current_ = nullptr;
    }
    ProbeObjects(const ProbeObjects&) = delete;
    ProbeObjects& operator=(const ProbeObjects&) = delete;

    zmu::tasks::ListDeviceObj lists[2];  // task, host
    int busy = 0;
    int calls = 0;

  private:
    static std::int32_t Handle(zmu::wire::ATDescriptor* d, void* data, std::size_t capacity,
                               std::int32_t caller) {
        ProbeObjects& w = *current_;
        ++w.calls;
        if (caller != 0 && caller != 1) return 1;
        zmu::tasks::ListDeviceObj& list = w.lists[caller];
        if (d->DN == kBusyDevice && w.busy > 0) {
            --w.busy;
            return zmu::wire::kObjBusy;
        }
        ProbeObj* o = nullptr;
        if (d->handle != 0) {
            if (const std::int32_t a = list.CheckValid(*d); a != 0) return a;
            o = static_cast<ProbeObj*>(list.Named(d->handle));
        } else if (auto* n = list.FindValid(*d); n != nullptr) {
            o = static_cast<ProbeObj*>(n->obj);
            d->handle = o->Handle();
        } else {
            n = list.FindInvalid();
            if (n == nullptr) n = list.Add(new ProbeObj);
            if (n == nullptr) return 16;
            o = static_cast<ProbeObj*>(n->obj);
            if (!list.Validate(*o, *d, caller)) return 16;
            std::memset(o->value, 0, sizeof o->value);
            if (d->DT == 4) {
                const double v = d->I * 1.5;
                std::memcpy(o->value, &v, sizeof v);
            } else {
                const std::int32_t v = d->I * 10;
                std::memcpy(o->value, &v, sizeof v);
            }
        }
        const std::size_t n = std::min<std::size_t>(capacity, sizeof o->value);
        if (d->AT == zmu::wire::kAtRead) std::memcpy(data, o->value, n);
        if (d->AT == zmu::wire::kAtWrite) std::memcpy(o->value, data, n);
        return zmu::wire::kObjDone;
    }

    static inline ProbeObjects* current_ = nullptr;
    zmu::tasks::ObjectHandler before_ = nullptr;
};

}  // namespace tasks_test
