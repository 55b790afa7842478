#include "features/sale_type/bloc/sale_type_cubit.h"

SaleTypeState SaleTypeCubit::current;

SaleTypeCubit::SaleTypeCubit(QObject* parent) : Cubit(SaleTypeState{}, parent) { current = state(); }

void SaleTypeCubit::change(SaleTypeState next) {
  emit(std::move(next));
  current = state();
}
