// Compiled bodies of Fraction, the fraction and mixed-number value type.
#include "app/Fraction.h"
#include "app/tasks/TaskSupport.h"
#include "vm/exec/AotSupport.h"

#include <cmath>

namespace qz::abc_app {
using namespace as;

namespace {

// Number(x.toFixed(12)): products and sums of whole numbers without floating-point noise.
double rounded(AotBody& cx, double x) { return tasks::fixed(cx, x, 12); }
int32_t truncated(double x) { return aotDoubleToInt32(x); }

// NOTE: a fraction with the denominator 0 was stored as over 1, so that a division by zero gave the numerator
// over 1 and looked like a result; it is refused with an error instead, and the generators never ask for one.
void refuseZeroDenominator(AotBody& cx, double bottom) {
  if (bottom == 0) {
    cx.raise(cx.construct(cx.lex("ArgumentError"_name), "Fraction: the denominator is 0"_str));
  }
}

double improper(AotBody& cx, Fraction f) { return rounded(cx, f.mValueTop() + f.mValueLeft() * f.mValueBottom()); }

Fraction sumOrDifference(AotBody& cx, Fraction f1, Fraction f2, bool preserveDenominator, bool subtract) {
  double d1 = f1.mValueBottom(), d2 = f2.mValueBottom();
  // 1. The common denominator is kept only when asked for and when there is one.
  bool keep = preserveDenominator && d1 == d2;
  double c = d1;
  // 2 to 5.
  double a = improper(cx, f1), b = improper(cx, f2);
  double top = rounded(cx, subtract ? a * d2 - b * d1 : a * d2 + b * d1);
  double bottom = rounded(cx, d1 * d2);
  double whole = 0;
  if (top >= bottom) {
    whole = rounded(cx, truncated(top / bottom));
    top = rounded(cx, top - bottom * whole);
  }
  // 6, 7.
  if (keep) {
    top = rounded(cx, top / c);
    bottom = rounded(cx, bottom / c);
  }
  Fraction result = Fraction::make(cx, top, bottom, whole);
  if (!keep) result.reduceFractionAsInteger();
  return result;
}

}  // namespace

void Fraction_ctor(Fraction self, double valueTop_, double valueBottom_, double valueLeft_, MethodEnv* env) {
  self.setFration(valueTop_, valueBottom_, valueLeft_);
  (void)env;
}

void Fraction_setFration(Fraction self, double valueTop_, double valueBottom_, double valueLeft_, MethodEnv* env) {
  AotBody cx(env);
  refuseZeroDenominator(cx, valueBottom_);
  self.mValueTop(valueTop_);
  self.mValueBottom(valueBottom_);
  self.mValueLeft(valueLeft_);
}

void Fraction_setFrationCalcLeft(Fraction self, double valueTop_, double valueBottom_, MethodEnv*) {
  self.setFration(valueTop_, valueBottom_, 0);
  self.calcLeft();
}

bool Fraction_compareExact(Fraction self, double valueTop_, double valueBottom_, double valueLeft_, MethodEnv*) {
  return self.mValueTop() == valueTop_ && self.mValueBottom() == valueBottom_ && self.mValueLeft() == valueLeft_;
}

bool Fraction_compare(Fraction self, double valueTop_, double valueBottom_, double valueLeft_, MethodEnv* env) {
  AotBody cx(env);
  if (valueBottom_ == 0) return false;
  double x = rounded(cx, (self.mValueTop() + self.mValueLeft() * self.mValueBottom()) * valueBottom_);
  double y = rounded(cx, (valueBottom_ * valueLeft_ + valueTop_) * self.mValueBottom());
  return x == y;
}

// The first common divisor from the numerator down is the greatest; 0, 1 and negative numerators stay.
void Fraction_reduceFractionAsInteger(Fraction self, MethodEnv*) {
  int32_t t = truncated(self.mValueTop()), b = truncated(self.mValueBottom());
  for (int32_t n = t; n >= 2; --n) {
    if (std::fmod(double(t), double(n)) == 0 && std::fmod(double(b), double(n)) == 0) {
      self.setFration(truncated(double(t) / n), truncated(double(b) / n), self.mValueLeft());
      return;
    }
  }
}

// An improper fraction becomes a mixed number; the whole part found replaces the old one.
void Fraction_calcLeft(Fraction self, MethodEnv* env) {
  AotBody cx(env);
  if (self.mValueTop() >= self.mValueBottom()) {
    self.mValueLeft(rounded(cx, truncated(self.mValueTop() / self.mValueBottom())));
    self.mValueTop(rounded(cx, self.mValueTop() - self.mValueLeft() * self.mValueBottom()));
  }
}

void Fraction_multiplyAsInteger(Fraction self, int32_t value_, MethodEnv* env) {
  AotBody cx(env);
  refuseZeroDenominator(cx, value_);
  auto times = [&](double v) { return double(int32_t(uint32_t(truncated(v)) * uint32_t(value_))); };
  self.mValueTop(times(self.mValueTop()));
  self.mValueBottom(times(self.mValueBottom()));
  self.mValueLeft(times(self.mValueLeft()));
}

Fraction Fraction_static_add(ClassClosure*, Fraction f1_, Fraction f2_, bool preserveDenominator_, MethodEnv* env) {
  AotBody cx(env);
  return sumOrDifference(cx, f1_, f2_, preserveDenominator_, false);
}

Fraction Fraction_static_subtract(ClassClosure*, Fraction f1_, Fraction f2_, bool preserveDenominator_,
                                  MethodEnv* env) {
  AotBody cx(env);
  return sumOrDifference(cx, f1_, f2_, preserveDenominator_, true);
}

Fraction Fraction_static_multiply(ClassClosure*, Fraction f1_, Fraction f2_, MethodEnv* env) {
  AotBody cx(env);
  return Fraction::make(cx, rounded(cx, improper(cx, f1_) * improper(cx, f2_)),
                        rounded(cx, f1_.mValueBottom() * f2_.mValueBottom()), 0);
}

Fraction Fraction_static_divide(ClassClosure*, Fraction f1_, Fraction f2_, MethodEnv* env) {
  AotBody cx(env);
  return Fraction::make(cx, rounded(cx, improper(cx, f1_) * f2_.mValueBottom()),
                        rounded(cx, improper(cx, f2_) * f1_.mValueBottom()), 0);
}

Fraction Fraction_static_multiplyByInteger(ClassClosure*, Fraction f1_, double mutiplyBy_, MethodEnv* env) {
  AotBody cx(env);
  return Fraction::make(cx, rounded(cx, (f1_.mValueTop() + f1_.mValueLeft() * f1_.mValueBottom()) * mutiplyBy_),
                        f1_.mValueBottom(), 0);
}

Fraction Fraction_static_divideByInteger(ClassClosure*, Fraction f1_, double divideBy_, MethodEnv* env) {
  AotBody cx(env);
  return Fraction::make(cx, improper(cx, f1_), rounded(cx, f1_.mValueBottom() * divideBy_), 0);
}

Fraction Fraction_static_divideIntegerByFraction(ClassClosure*, double intNum_, Fraction f1_, MethodEnv* env) {
  AotBody cx(env);
  return Fraction::make(cx, rounded(cx, f1_.mValueBottom() * intNum_), improper(cx, f1_), 0);
}

}  // namespace qz::abc_app
