int dummy_run;
