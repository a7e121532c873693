// One Markov chain over node partitions and five continuous parameters of a
// weighted stochastic block model. The class is declared here and defined across
// sampler/ (state, moves, sweep) and description_length/ (terms and audit).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "counts/term_statistics.hpp"
#include "counts/block_counts.hpp"
#include "counts/size_grouped_rows.hpp"
#include "counts/pair_weights.hpp"
#include "sampler/term_timer.hpp"
#include "sampler/flat_adjacency.hpp"
#include "sampler/node_move_scratch.hpp"
#include "sampler/single_move_counts.hpp"
#include "sampler/weight_model.hpp"

namespace velt::sampler {

using Adjacency = std::vector<std::unordered_map<int, double>>;

// Rejects input the sampler cannot represent (bad labels, asymmetric or
// non-finite adjacency, out-of-range parameters) with std::invalid_argument,
// before any state is built.
void validate_sampler_input(const Adjacency& neighbors, const std::vector<int>& partition,
                            double variation_in, double variation_out, double degree_correction,
                            double density_in, double density_out);

// The adjacency checks alone (map count, neighbour range, finite non-negative
// weights, symmetry, totals that fit 32-bit counts), for callers that build the
// adjacency themselves; throws std::invalid_argument.
void validate_adjacency(const Adjacency& neighbors, int num_nodes);

// The checks of validate_sampler_input for a sampler over compressed rows:
// those on the partition and parameters, one row per node and the weights'
// total (the rows' builders guarantee range and symmetry).
void validate_sampler_input(const FlatAdjacency& adjacency, const std::vector<int>& partition,
                            double variation_in, double variation_out, double degree_correction,
                            double density_in, double density_out);

// Nearest integer, halves away from zero: how weights become counts. The weight
// must lie within the range of int (validated input always does).
int round_weight(double weight);

// The changes of the stored terms that a move makes.
struct TermChanges {
  double H_k = 0.0;
  double H_M = 0.0;
  double H_A_G_k_M_b = 0.0;
  // The change of the weight term H_W (0 without a weight model); not part of H_A_G_b.
  double H_W = 0.0;
  // The change of H_A_G_b, summed as the stored total is.
  double H_A_G_b() const { return (H_k + H_M) + H_A_G_k_M_b; }
};

// The adjacency's own part of H_A_G_k_M_b (+ ln w! per edge, + ln w!! per
// self-loop, - ln k! per node), the first odd self-loop and the degree
// histogram. They depend on the graph alone, which a sampler never changes.
struct AdjacencyTerms {
  double value = 0.0;
  double magnitude = 0.0;
  int odd_loop_node = -1;
  int odd_loop_count = 0;
  FlatCounter degrees;  // k_i -> nodes
};

class MCMC {
 public:
  MCMC(Adjacency neighbors, std::vector<int> partition, int num_groups, bool num_groups_fixed,
       bool assortative, double variation_in, bool variation_in_fixed, double variation_out,
       bool variation_out_fixed, double degree_correction, bool degree_correction_fixed, int seed,
       double density_in, double density_out);
  // The same sampler over compressed rows built beforehand (FlatAdjacency's
  // builders), whose weights it rounds; `neighbors` stays empty. Rows built
  // from a map adjacency keep its order, so the chain is the one the map
  // constructor would give. Copies of one adjacency share its storage.
  MCMC(const FlatAdjacency& adjacency, std::vector<int> partition, int num_groups,
       bool num_groups_fixed, bool assortative, double variation_in, bool variation_in_fixed,
       double variation_out, bool variation_out_fixed, double degree_correction,
       bool degree_correction_fixed, int seed, double density_in, double density_out);

  // One sweep at inverse temperature beta: N proposals, then the check-mode audit.
  void MCMC_sweep(double beta);

  void propose_move();
  void propose_single_site_move();
  void propose_parameter_move();

  // Moves `nodes` (all from one group) into `target` (== num_groups opens a new
  // group), keeping labels compact and every count and term current.
  void flip_nodes(const std::vector<int>& nodes, int target);
  void swap_groups(int a, int b);

  // The merge-split method. It samples partitions and parameters from
  // exp(-beta * H_A_b), every partition counted with its B! labellings, so the
  // partition's own cost H_b enters and each move carries its Hastings ratio.
  // A sweep makes N proposals drawn from six kinds: a node move, a two-hop node
  // move, a merge or split of groups for a pair of nodes drawn at random, through
  // an edge or two hops apart, and the parameter move of the default method.
  void merge_split_sweep(double beta);
  // Merge-split proposals per sweep of merge_split_sweep; negative means the
  // default, merge_split_weight(num_nodes). A chain fixes it once, from its
  // starting state (merge_split_budget), so that every sweep applies the same
  // mixture of moves and the target stays exact.
  double merge_split_proposals = -1.0;
  void propose_hastings_node_move();
  // Returns true when the drawn pair of nodes asked for a merge, false for a split.
  bool propose_merge_split_move();

  // True when single-node proposals may be scored by single_node_move_delta:
  // not narrating, and parameters for which its closed forms hold (otherwise
  // every proposal goes through flip_nodes).
  bool quick_single_node_moves() const;
  // The change of H_A_G_b that flip_nodes({node}, target) would make, with
  // target after the singleton rule (num_groups opens a group), read from the
  // counts without changing the state. Times its parts like flip_nodes.
  TermChanges single_node_move_delta(int node, int source, int target);
  // Makes the move scored by single_node_move_delta: counts, member lists and
  // statistics as flip_nodes keeps them, the terms changed by `changes`.
  void apply_scored_single_node_move(int node, int target, const TermChanges& changes);
  // What a rejected single-node move applied and undone by flip_nodes leaves
  // behind: the node last in its member list, or after a merge the labels of
  // its group and the last group exchanged.
  void keep_rejected_move_order(int node, int source, bool merge);

  // Merges groups while a merge lowers H_A_b: each group is scored with the few
  // groups it shares the most edges with, then the improving merges are applied best first, each
  // only while it still improves and neither group has changed. Repeats until
  // no merge improves. Deterministic; used to finish an MDL search.
  void merge_groups_greedily();

  // The change of H_A_b that merging groups a and b (distinct labels) would
  // make, read from the counts without changing the state: O(rows of a and b
  // + distinct group sizes).
  double merge_change(int a, int b) const;

  // Reads the edge weights as covariates through `model` (null: as counts, the
  // default): sets up the pair statistics and H_W, which H_A_b then includes.
  // The adjacency must be the model's topology.
  void use_weight_model(std::shared_ptr<const WeightModel> model);
  // The change of H_W that moving `node` to `target` (num_groups opens a group)
  // would make, and that merging groups a and b would make; 0 without a model.
  double weight_move_change(int node, int target);
  double weight_merge_change(int a, int b) const;
  // H_W recomputed from the partition (the per-edge part included), with the
  // magnitude of its parts; fills `fresh` with the pair statistics and terms.
  double recount_weight_term(PairWeights& fresh, double& magnitude) const;

  double calculate_H_k() const;
  double calculate_H_M() const;
  double calculate_H_A_G_k_M_b() const;

  // Recomputes every derived value; check mode ends the process on a mismatch,
  // initialisation mode silently stores the recomputation.
  void check_state_bookkeeping(bool throw_error);

  int num_nodes = 0;
  int num_edges = 0;
  Adjacency neighbors;
  // The rounded weights in flat rows, for moves and the audit; built once, since
  // the adjacency never changes after construction, and shared by copies (the
  // chains of a fit share their fit's). Empty `neighbors` when built from rows.
  FlatAdjacency adjacency;
  std::vector<int> degrees;
  std::vector<std::string> free_parameters;
  double beta = 0.0;
  std::unordered_map<std::string, double> move_weights;
  std::vector<int> partition;
  double variation_in = 0.0;
  double variation_out = 0.0;
  double degree_correction = 0.0;
  bool variation_in_fixed = false;
  bool variation_out_fixed = false;
  bool degree_correction_fixed = false;
  bool num_groups_fixed = false;
  bool assortative = true;
  double H_b = 0.0;
  double H_M = 0.0;
  double H_k = 0.0;
  double H_A_G_k_M_b = 0.0;
  double H_A_G_b = 0.0;
  double H_A_b = 0.0;
  // The edge weights as covariates (null: weights are counts and H_W stays 0):
  // H_W is -ln of their probability (or density) given the partition, a term of
  // H_A_b beside H_A_G_b and H_b. The pairs hold each pair of groups' weights.
  std::shared_ptr<const WeightModel> weight_model;
  PairWeights pair_weights;
  double H_W = 0.0;
  int num_groups = 0;
  std::vector<int> node_counts;
  std::vector<std::vector<int>> group_members;
  // Index of each node in its group's member list, so removal is a swap with the last.
  std::vector<int> member_positions;
  BlockCounts edge_counts;  // sparse: only non-zero block counts are held
  std::vector<int> edge_counts_sum;
  double concentration_in = 0.0;
  double concentration_out = 0.0;
  double degree_correction_concentration = 0.0;
  double node_counts_norm_2 = 0.0;
  double density_in = 0.0;
  double density_out = 0.0;
  double time_H_k = 0.0;
  double time_H_M = 0.0;
  double time_H_A_G_k_M_b = 0.0;
  double time_single_site_proposals = 0.0;
  double time_merge_proposals = 0.0;
  double time_split_proposals = 0.0;
  double time_parameter_proposals = 0.0;
  // Every draw of this sampler; seeded with `seed` at construction and owned by
  // the sampler alone, so other samplers and the driving thread cannot shift it.
  std::mt19937 engine;

  // Histograms of group sizes, block counts and group totals, kept current by
  // node moves so that a parameter move rescores from distinct values only.
  TermStatistics statistics;
  // Advanced by every change of `statistics`, so values derived from them can
  // tell whether they still hold.
  std::uint64_t statistics_version = 0;
  // Each group's non-empty pairs summed by the other group's size: while the
  // audit keeps them (few proposals become moves), every node move keeps them
  // current and a proposal scores the pairs whose count stays from these sums
  // instead of walking the two rows.
  SizeGroupedRows rows_by_size;
  // Formed by the first audit and shared by copies, which share the adjacency.
  std::shared_ptr<const AdjacencyTerms> adjacency_terms;

 private:
  // The constructors' common part, once `adjacency` holds the rounded rows.
  void initialise(std::vector<int> partition, int num_groups, bool num_groups_fixed,
                  bool assortative, double variation_in, bool variation_in_fixed,
                  double variation_out, bool variation_out_fixed, double degree_correction,
                  bool degree_correction_fixed, int seed, double density_in, double density_out);
  // H_M and H_k from statistics, with the diagnostics of calculate_H_M/H_k.
  Evaluated H_M_from(const TermStatistics& stats) const;
  Evaluated H_k_from(const TermStatistics& stats) const;
  // The sum over groups of log_neg_binom of the diagonal pairs: -H_M's part
  // that density_in and the inner concentration enter.
  double H_M_diagonal_part(const TermStatistics& stats) const;
  Evaluated H_A_G_k_M_b_evaluated() const;
  // Its part from the block counts: + ln e_r! - ln e_rr!! - ln e_rs! (r < s).
  Evaluated H_A_G_k_M_b_block_part() const;
  TermStatistics fresh_statistics() const;
  // Node-move helpers (flip_nodes.cpp): the H_M and H_A_G_k_M_b terms of group g,
  // pairs with another group of `impacted` weighted 1/2.
  double group_H_M_terms(int g, const std::vector<int>& impacted) const;
  double group_H_A_G_k_M_b_terms(int g, const std::vector<int>& impacted) const;
  // Fills node_move_scratch_ with the node's weight to each group (self-loop
  // apart) and lists those groups; returns {self-loop entry, weighted degree}.
  // With `reuse`, lists made for the same node on the same state are kept.
  std::pair<std::int64_t, std::int64_t> gather_node_weights(int node, bool reuse);
  // flip_nodes' middle steps: the nodes leave r for t in the member lists,
  // counts and partition, and an emptied r is closed. Returns the change of H_W.
  double move_nodes_in_counts(const std::vector<int>& nodes, int r, int t);
  // Each group of `groups` leaves (sign +1) or joins (-1) H_k, H_M and
  // H_A_G_k_M_b; `narrate` prints the take-out's steps.
  void change_group_terms(const std::vector<int>& groups, double sign, bool narrate);
  // Member lists: v leaves r, its slot taken by r's last member; v joins the
  // end of t. Both keep node_counts.
  void take_out_member(int v, int r);
  void append_member(int v, int t);
  // A new empty group under label num_groups; closing the emptied group r moves
  // the last group to label r.
  void open_group();
  void close_group(int r);
  // The counts a move of `node` from `source` to `target` (num_groups opens a
  // group) changes, with the node's edges gathered into node_move_scratch_
  // (kept from the proposal with `reuse`).
  SingleMoveCounts single_move_counts(int node, int source, int target, bool reuse);
  void update_statistics(const std::vector<int>& impacted, int delta);
  // The kinds of move in move_weights, read once per sweep rather than looked
  // up by name for every proposal.
  enum class MoveKind { none, parameter, single_site };
  struct MoveTable {
    double total = 0.0;
    bool present[2] = {false, false};  // parameter_move, single_site_move
    double weight[2] = {0.0, 0.0};
  };
  MoveTable move_table() const;
  // One proposal: draws its kind from the table and makes it.
  MoveKind propose_move_from(const MoveTable& table);
  // Adds the seconds since `start` to the timer of `kind` (none has no timer)
  // and returns the reading.
  TermClock::time_point add_proposal_time(MoveKind kind, TermClock::time_point start);
  // Scratch of group_H_M_terms, reused so that a node move allocates nothing.
  mutable RowExcess row_excess_;

  // The degree part of H_k that belongs to one group (used by node moves).
  double group_H_k_term(int group) const;
  double group_H_k_value(int count, std::int64_t edge_total) const;

  // The pair changes of moving `node` from group id `from` to id `to`, merged by
  // pair into weight_changes_; move_node_weights applies them.
  void gather_weight_changes(int node, int from, int to) const;
  double move_node_weights(int node, int from, int to);
  // The change of H_W that weight_changes_ make; `apply` makes them too.
  double score_weight_changes(bool apply);
  // A pair's change with its statistics and term after it, and its term
  // before: what an accepted move then writes without scoring again.
  struct WeightChange {
    std::uint64_t key;
    numerics::PairWeight change;
    numerics::PairWeight after;
    double term_before;
    double term_after;
  };
  mutable std::vector<WeightChange> weight_changes_;
  // The node's weights to each neighbouring group (by id), summed before the
  // pairs are listed; stamps mark the ids this gathering touched.
  struct WeightGather {
    std::vector<numerics::PairWeight> to_group;
    std::vector<std::uint64_t> stamp;
    std::vector<int> touched;
    std::uint64_t call = 0;
  };
  mutable WeightGather weight_gather_;
  // The node move weight_changes_ were last scored for, and the table version
  // then: applying that same move reuses the scores.
  struct ScoredWeightMove {
    int node = -1;
    int from = -1;
    int to = -1;
    std::uint64_t version = 0;
  };
  ScoredWeightMove scored_weight_move_;
  std::uint64_t pair_weights_version_ = 0;
  // The table recounted by the audit, kept to reuse its storage.
  PairWeights recounted_pairs_;

  // Scratch of single-node proposals, reused so that a proposal allocates nothing.
  mutable NodeMoveScratch node_move_scratch_;
};

}  // namespace velt::sampler
