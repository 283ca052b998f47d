#include "drivers/encoder.h"

#include "records.h"
#include "zmu/board/log.h"
#include "zmu/tasks/ethercat.h"

ReadRpFn pReadRpCallback[kReadRpSources];

namespace {

bool error_source_reported = false;

template <void (*F)(AxisRecord*)>
void Entry(AxisRecord* axis, std::int32_t*) {
    F(axis);
}

}  // namespace

void FillReadRpTable() {
    ReadRpFn t[kReadRpSources] = {
        Entry<ReadRpErrorMessage>, Entry<ReadRpIncEncoder>,    Entry<ReadRpStepperEV>,
        Entry<ReadRpSSIEncoder>,   Entry<ReadRpStepperSSI>,    Entry<ec_ds402_read_rp>,
        pReadRpCallback[6],        Entry<ReadRpAnalogEncoder>, Entry<ReadRpAnalogEncoderEV>,
        Entry<ReadRpCiEncoderEV>,  Entry<ReadRpCdEncoderEV>,   Entry<ReadRpVirtual>,
        Entry<ec_ds402_read_rp>,   Entry<ec_el3064_read_rp>,   Entry<ec_el5101_read_rp>,
        Entry<ec_ds402_read_rp>,   Entry<ec_ds402_read_rp>,    Entry<ReadRpDummy>,
        Entry<ReadRpDummy>,        Entry<ReadRpBISSCEncoder>,  Entry<ReadRpStepperBISSC>,
    };
    for (int i = 0; i < kReadRpSources; ++i) pReadRpCallback[i] = t[i];
}

void ReadRpErrorMessage(AxisRecord* axis) {
    if (!error_source_reported) {
        error_source_reported = true;
        zmu::board::printk(KERN_ERR "No valid rp-Source defined at axis %i\n", axis->an + 1);
        gcncp.ERRORREG |= zmu::wire::kErrorregCommand;
    }
    axis->rv = 0.0;
    axis->rp = 0.0;
}

void ReadRpErrorMessageReset() {
    error_source_reported = false;
}

void ReadRpVirtual(AxisRecord* axis) {
    axis->rp = axis->dp;
}
void ReadRpDummy(AxisRecord*) {}

// Hardware position sources: nothing is read while there is no encoder driver.
void ReadRpIncEncoder(AxisRecord*) {}
void ReadRpStepperEV(AxisRecord*) {}
void ReadRpSSIEncoder(AxisRecord*) {}
void ReadRpStepperSSI(AxisRecord*) {}
void ReadRpAnalogEncoder(AxisRecord*) {}
void ReadRpAnalogEncoderEV(AxisRecord*) {}
void ReadRpCiEncoderEV(AxisRecord*) {}
void ReadRpCdEncoderEV(AxisRecord*) {}
void ReadRpBISSCEncoder(AxisRecord*) {}
void ReadRpStepperBISSC(AxisRecord*) {}

void SetRpIncEncoder(AxisRecord*, double) {}
void SetRpStepper(AxisRecord*, std::int32_t) {}
void SetRpSSIEncoder(AxisRecord*, std::int32_t, int) {}
void SetRpBISSCEncoder(AxisRecord*, std::int32_t, int) {}
void SetRpAnalogEncoder(AxisRecord*, std::int32_t, int) {}
void SetCiEncoder(AxisRecord*, std::int32_t, int) {}
void SetCdEncoder(AxisRecord*, double, int) {}

void ReadLpIncEncoder(AxisRecord*) {}
void ReadLpStepper(AxisRecord*) {}
void ReadLpSSIEncoder(AxisRecord*) {}
void ReadLpBISSCEncoder(AxisRecord*) {}
void ReadLpAnalogEncoder(AxisRecord*) {}
void ReadLpCiEncoder(AxisRecord*) {}
void ReadLpCdEncoder(AxisRecord*) {}

void InitIncEncoder(AxisRecord*) {}
void InitStepper(AxisRecord*) {}
void InitSSIEncoder(AxisRecord*) {}
void InitBISSCEncoder(AxisRecord*) {}
void InitAnalogEncoder(AxisRecord*) {}
void InitCiEncoder(AxisRecord*) {}
void InitCdEncoder(AxisRecord*) {}

void ResetEncoderFlags(AxisRecord* axis) {
    axis->digi &= ~0xE0000u;
}
void ResetSSIFlags(AxisRecord*) {}
void ResetStepperFlags(AxisRecord*) {}
void ResetBISSCFlags(AxisRecord* axis) {
    axis->bissflags = 0;
}
void ResetEncoderPosition(AxisRecord* axis) {
    axis->enccount = 0.0;
    axis->encoffs = 0.0;
}

void StartSSIEncoder(AxisRecord*) {}

void InitMcpServo(AxisRecord* axis) {
    axis->dacval = 0;
}
void InitMcpStepper(AxisRecord*) {}
void InitMcpPwm(AxisRecord*) {}
void UpdateMcpServo(AxisRecord*) {}
void UpdateMcpStepper(AxisRecord*) {}
void UpdateMcpPwm(AxisRecord*) {}
void UpdateStepperSign() {}
