-- A small rig for the simulator tests: an active-low start go_n that
-- begins 'U' and falls at 100 ns, and the end marker done_v(4), one bit
-- of a vector that GHDL names done_v[4:4], rising at 1100 ns.
library ieee;
use ieee.std_logic_1164.all;

entity tb is
end entity;

architecture sim of tb is
    signal go_n : std_logic := 'U';
    signal done_v : std_logic_vector(4 downto 4) := "0";
begin
    process
    begin
        wait for 100 ns;
        go_n <= '0';
        wait for 1000 ns;
        done_v(4) <= '1';
        wait for 100 ns;
        wait;
    end process;
end architecture;
