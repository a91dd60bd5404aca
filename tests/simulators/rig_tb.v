// A small rig for the simulator tests: an active-low start go_n that
// begins unknown (two-state Verilator begins it high) and falls at 100 ns,
// and the end marker u_rig.done that rises at 1100 ns; tb.q and u_rig.q
// share a bare name. Dumped to sim.vcd in the working folder.
`timescale 1ns/1ns
module rig(output reg done, output reg q);
endmodule

module tb;
    reg go_n;
    reg q;
    rig u_rig();
    initial begin
        $dumpfile("sim.vcd");
        $dumpvars(0, tb);
`ifdef VERILATOR
        go_n = 1'b1;
`else
        go_n = 1'bx;
`endif
        q = 1'b0;
        u_rig.done = 1'b0;
        u_rig.q = 1'b0;
        #100 go_n = 1'b0;
        #500 q = 1'b1;
        #500 u_rig.done = 1'b1;
        #100 $finish;
    end
endmodule
