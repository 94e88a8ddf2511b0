int dummy_out;
