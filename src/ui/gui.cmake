# The windows that mirror the panel model.
